// Benchmarks of decoding cost against a datagram's size: ParsePacket on replies
// whose one binding value is a nest of SEQUENCEs (the 60 KB one holds 15,000
// levels), beside a reply of the same size whose value is one flat OCTET STRING
// (the least decoding can do: one copy of the value). Both must grow linearly
// with the size; the nest must cost about what the flat value does.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "tests/deep_messages.h"

using namespace kelvast;

namespace {

void Decode(benchmark::State& state, const std::string& message) {
  TSNMPRec rec;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rec.ParsePacket(message));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(message.size()));
  state.counters["bytes"] = static_cast<double>(message.size());
  state.counters["bindings"] = rec.VariableCount();
}

// Arg: nesting levels (15000 gives the 59,875-byte reply).
void BM_Parse_NestedReply_Kelvast(benchmark::State& state) {
  Decode(state, NestedValueReply(static_cast<size_t>(state.range(0))));
}

// Arg: size of the OCTET STRING value; 59,850 gives a 59,875-byte reply.
void BM_Parse_FlatReply_Kelvast(benchmark::State& state) {
  TSNMPRec r;
  r.Version = SnmpVersion::V2c;
  r.PDUType = PduType::GetResponse;
  r.AddVariable("1.3.6.1.2.1.1.1.0", std::string(static_cast<size_t>(state.range(0)), 'v'),
                BerTag::OctetString);
  Decode(state, r.BuildPacket());
}

BENCHMARK(BM_Parse_NestedReply_Kelvast)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(15000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse_FlatReply_Kelvast)->Arg(59850)->Unit(benchmark::kMicrosecond);

}  // namespace
