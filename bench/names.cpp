// Benchmarks of object names inside one process:
// - the built-in name table from nothing to the first name read and written,
//   what every command that shows names pays at start;
// - names to identifiers and identifiers to names over the ten SMI and SNMP
//   modules that erlang-snmp ships as text, read by both sides beforehand
//   (ours with libsmi, net-snmp with its own parser), against net-snmp's
//   get_node (a name looked up anywhere, as snmptranslate -IR does) and
//   snprint_objid. Skipped when those MIB files are not installed.
#include <benchmark/benchmark.h>
#include <glob.h>

#include <string>
#include <vector>

#include "bench/table.h"
#include "mib/mib.h"

// net-snmp last: its headers define many macros.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

using namespace kelvast;

namespace {

const char* const kModules[] = {"SNMPv2-SMI",
                                "SNMPv2-TC",
                                "SNMPv2-CONF",
                                "SNMPv2-MIB",
                                "SNMP-FRAMEWORK-MIB",
                                "SNMP-MPD-MIB",
                                "SNMP-USER-BASED-SM-MIB",
                                "SNMP-TARGET-MIB",
                                "SNMP-NOTIFICATION-MIB",
                                "SNMP-VIEW-BASED-ACM-MIB"};

// erlang-snmp's MIB directory (the newest version), or empty.
std::string ErlangMibDir() {
  glob_t found{};
  std::string dir;
  if (glob("/usr/lib/erlang/lib/snmp-*/mibs", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    dir = found.gl_pathv[found.gl_pathc - 1];
  globfree(&found);
  return dir;
}

// Both sides with the ten modules read, and the names they define.
struct Loaded {
  bool Ready = false;
  mib::MibTree Ours;
  std::vector<std::string> Names;
  std::vector<mib::Arcs> Oids;
};

const Loaded& Modules() {
  static Loaded* loaded = [] {
    auto* l = new Loaded;
    const std::string dir = ErlangMibDir();
    if (dir.empty()) return l;
    mib::LoadRequest request;
    request.Dirs = {dir};
    request.Modules.assign(std::begin(kModules), std::end(kModules));
    std::vector<std::string> warnings;
    std::string error;
    if (!l->Ours.Load(request, warnings, error)) return l;
    add_mibdir(dir.c_str());
    for (const char* m : kModules)
      if (read_module(m) == nullptr) return l;
    for (const mib::MibObject* o : l->Ours.Objects()) {
      if (!o->FromFile) continue;
      l->Names.emplace_back(o->Name);
      l->Oids.emplace_back(o->Oid.begin(), o->Oid.end());
    }
    l->Ready = !l->Names.empty();
    return l;
  }();
  return *loaded;
}

void BM_Names_Startup_Kelvast(benchmark::State& state) {
  mib::Arcs arcs;
  std::string error;
  for (auto _ : state) {
    const mib::MibTree tree;
    tree.Parse("sysDescr.0", arcs, error);
    benchmark::DoNotOptimize(tree.Format(arcs, mib::OidStyle::Module));
  }
}

void BM_Names_ToOid_Kelvast(benchmark::State& state) {
  const Loaded& l = Modules();
  if (!l.Ready) {
    state.SkipWithError("erlang-snmp's MIB files are not installed");
    return;
  }
  mib::Arcs arcs;
  std::string error;
  for (auto _ : state)
    for (const std::string& name : l.Names)
      benchmark::DoNotOptimize(l.Ours.Parse(name, arcs, error));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.Names.size()));
}

void BM_Names_ToOid_NetSnmp(benchmark::State& state) {
  const Loaded& l = Modules();
  if (!l.Ready) {
    state.SkipWithError("erlang-snmp's MIB files are not installed");
    return;
  }
  oid arcs[MAX_OID_LEN];
  for (auto _ : state)
    for (const std::string& name : l.Names) {
      size_t length = MAX_OID_LEN;
      benchmark::DoNotOptimize(get_node(name.c_str(), arcs, &length));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.Names.size()));
}

void BM_Names_ToName_Kelvast(benchmark::State& state) {
  const Loaded& l = Modules();
  if (!l.Ready) {
    state.SkipWithError("erlang-snmp's MIB files are not installed");
    return;
  }
  for (auto _ : state)
    for (const mib::Arcs& arcs : l.Oids)
      benchmark::DoNotOptimize(l.Ours.Format(arcs, mib::OidStyle::Module));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.Oids.size()));
}

void BM_Names_ToName_NetSnmp(benchmark::State& state) {
  const Loaded& l = Modules();
  if (!l.Ready) {
    state.SkipWithError("erlang-snmp's MIB files are not installed");
    return;
  }
  std::vector<std::vector<oid>> oids;
  for (const mib::Arcs& arcs : l.Oids) oids.emplace_back(arcs.begin(), arcs.end());
  char text[512];
  for (auto _ : state)
    for (const std::vector<oid>& o : oids)
      benchmark::DoNotOptimize(snprint_objid(text, sizeof text, o.data(), o.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(oids.size()));
}

BENCHMARK(BM_Names_Startup_Kelvast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Names_ToOid_Kelvast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Names_ToOid_NetSnmp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Names_ToName_Kelvast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Names_ToName_NetSnmp)->Unit(benchmark::kMicrosecond);

const bench::BenchPairs pairs{
    {"names to OIDs, 10 modules (-IR look-up)", "BM_Names_ToOid_Kelvast", "BM_Names_ToOid_NetSnmp",
     "get_node", 0},
    {"OIDs to MODULE::name, 10 modules", "BM_Names_ToName_Kelvast", "BM_Names_ToName_NetSnmp",
     "snprint_objid", 0},
};

}  // namespace
