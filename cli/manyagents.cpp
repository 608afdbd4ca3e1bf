#include "cli/manyagents.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/signals.h"
#include "tools/format.h"
#include "tools/oid.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

constexpr const char* kPrefix = "kelvast-snmp: ";

// The progress line: rewritten in place on a terminal, about four times a second.
class Progress {
 public:
  Progress(std::ostream& err, bool on, uint64_t total)
      : FErr(err), FOn(on), FTotal(total), FStart(std::chrono::steady_clock::now()) {}
  void Show(const TAsyncCounters& c) {
    if (!FOn) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    char line[160];
    std::snprintf(line, sizeof line, "\r%llu/%llu done, %.0f/s, %llu answered\033[K",
                  static_cast<unsigned long long>(c.Requests),
                  static_cast<unsigned long long>(FTotal),
                  seconds > 0 ? static_cast<double>(c.Requests) / seconds : 0.0,
                  static_cast<unsigned long long>(c.Answered));
    FErr << line << std::flush;
    FShown = true;
  }
  void Clear() {
    if (FShown) FErr << "\r\033[K" << std::flush;
    FShown = false;
  }

 private:
  std::ostream& FErr;
  bool FOn;
  uint64_t FTotal;
  std::chrono::steady_clock::time_point FStart;
  bool FShown = false;
};

// An object identifier rather than a target: a dotted OID that is not also a
// dotted quad (".1.3.6.1" with its leading dot is always an OID), or a name
// with an instance or a module ("sysDescr.0", "SNMPv2-MIB::sysUpTime.0"). A
// bare word stays a host name even where a MIB has an object of that name.
bool IsOidArgument(const std::string& text, OidArcs& arcs) {
  const bool bareWord = text.find_first_not_of("0123456789") != std::string::npos &&
                        text.find('.') == std::string::npos && text.find("::") == std::string::npos;
  if (bareWord) return false;
  if (!ParseUserOid(text, arcs)) return false;
  uint32_t address = 0;
  return text[0] == '.' || !ParseDottedQuad(text, address);
}

// More than this many targets (a /16) only with --yes-all.
constexpr uint64_t kMaxTargetsUnasked = 65536;
constexpr size_t kMaxWindow = 65536;

}  // namespace

size_t WindowFor(const ManyOptions& o) {
  if (o.Window != 0) return o.Window;
  if (o.Rate <= 0) return kMaxWindow;
  const double seconds = o.TimeoutMs / 1000.0 * (o.Retries + 1);
  const double needed = std::ceil(o.Rate * seconds) + 1;
  return needed >= static_cast<double>(kMaxWindow) ? kMaxWindow : static_cast<size_t>(needed);
}

bool TakeManyArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  size_t k = 0;
  OidArcs arcs;
  for (; k < args.size(); ++k) {
    if ((k > 0 || !o.TargetFiles.empty()) && IsOidArgument(args[k], arcs)) break;
    o.Targets.push_back(args[k]);
  }
  for (; k < args.size(); ++k) {
    if (!ParseUserOid(args[k], arcs)) {
      error = "not an object identifier (the OIDs follow the targets): " + args[k];
      return false;
    }
    o.Oids.push_back(OidRecordText(arcs));
  }
  if (o.Targets.empty() && o.TargetFiles.empty()) {
    error = "no target given";
    return false;
  }
  if (o.Oids.empty()) {
    if (o.Cmd == Command::Poll) {
      error = "no object identifier given";
      // A last target that ends in an instance number and holds a letter was
      // most likely meant as a name ("sysNmae.0"): say why it is not one.
      const std::string& last = o.Targets.empty() ? std::string() : o.Targets.back();
      const size_t dot = last.rfind('.');
      std::string why;
      if (dot != std::string::npos && dot + 1 < last.size() &&
          last.find_first_not_of("0123456789", dot + 1) == std::string::npos &&
          last.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") < dot &&
          !ParseUserOid(last, arcs, why))
        error += " (" + last + ": " + why + ")";
      return false;
    }
    o.Oids.push_back("1.3.6.1.2.1.1.1.0");  // sysDescr.0
  }
  if (o.Rounds != 0 && o.IntervalSeconds <= 0) {
    error = "--rounds needs -i";
    return false;
  }
  return true;
}

bool MakeManyOptions(const Options& o, ManyOptions& m, std::string& error) {
  for (const std::string& path : o.TargetFiles)
    if (!m.Targets.AddFile(path, error)) return false;
  for (const std::string& text : o.Targets)
    if (!m.Targets.Add(text, error)) return false;
  uint64_t port = 0;
  ParseUnsigned(o.Port, 65535, port);
  m.Port = static_cast<uint16_t>(port);
  m.Targets.Finish(m.Port);
  if (m.Targets.Size() == 0) {
    error = "no target left: " + std::to_string(m.Targets.Skipped()) +
            " multicast or reserved addresses skipped";
    return false;
  }
  if (m.Targets.Size() > kMaxTargetsUnasked && !o.YesAll) {
    error = std::to_string(m.Targets.Size()) + " targets, more than a /16 (" +
            std::to_string(kMaxTargetsUnasked) + "); add --yes-all to go on";
    return false;
  }
  m.Communities = o.Communities.empty() ? std::vector<std::string>{o.Community} : o.Communities;
  m.Version = o.Version;
  m.User = OptionsUser(o);
  m.Oids = o.Oids;
  m.TimeoutMs = o.TimeoutMs;
  m.Retries = o.Retries;
  m.Window = o.Window;
  m.Rate = o.Rate;
  m.RatePerTarget = o.RatePerTarget;
  m.AnySender = o.AnySender;
  m.Json = o.Style.Json;
  m.IntervalSeconds = o.IntervalSeconds;
  m.Rounds = o.Rounds;
  return true;
}

int RunManyCommand(bool poll, const Options& o, std::ostream& out, std::ostream& err,
                   bool errIsTerminal) {
  ManyOptions m;
  std::string error;
  if (!MakeManyOptions(o, m, error)) {
    err << kPrefix << error << '\n';
    return ExitCode::Usage;
  }
  const TargetList& t = m.Targets;
  std::string notes;
  if (t.Duplicates() != 0)
    notes += std::to_string(t.Duplicates()) + " given more than once, merged";
  if (t.Skipped() != 0)
    notes += std::string(notes.empty() ? "" : "; ") + std::to_string(t.Skipped()) +
             " multicast or reserved addresses skipped";
  if (o.DryRun) {
    for (uint64_t i = 0; i < t.Size(); ++i) {
      const TUDPAddress a = t.At(i, m.Port);
      if (a.Family() == 6)
        out << '[' << a.Text() << ']';
      else
        out << a.Text();
      out << ':' << a.Port() << '\n';
    }
    out.flush();
    err << kPrefix << t.Size() << (t.Size() == 1 ? " target" : " targets")
        << (notes.empty() ? "" : " (" + notes + ")") << "; nothing sent (--dry-run)\n";
    return ExitCode::Ok;
  }
  if (!notes.empty()) err << kPrefix << "targets: " << notes << '\n';
  return poll ? RunPoll(m, out, err, errIsTerminal) : RunScan(m, out, err, errIsTerminal);
}

std::string TotalsText(const TAsyncCounters& c) {
  std::string text = "sent " + std::to_string(c.Sent) + ", answered " + std::to_string(c.Answered) +
                     ", timed out " + std::to_string(c.TimedOut) + ", refused " +
                     std::to_string(c.Refused) + ", dropped as from a wrong address " +
                     std::to_string(c.WrongSender);
  const std::pair<const char*, uint64_t> rare[] = {
      {"retries", c.Retries},
      {"discovery messages", c.Probes},
      {"unreachable", c.Unreachable},
      {"not sent", c.SendFailed},
      {"no usable engine", c.Unusable},
      {"late or unknown answers", c.Unmatched},
      {"undecodable datagrams", c.Malformed},
      {"oversized datagrams", c.Truncated},
      {"failed authentication", c.BadDigest},
      {"lost in a full receive buffer", c.KernelDrops},
  };
  for (const auto& [name, count] : rare)
    if (count != 0) text += std::string(", ") + name + " " + std::to_string(count);
  return text;
}

void AppendAnswerText(std::string& out, const TSNMPRec& reply) {
  if (reply.PDUType == PduType::Report) {
    out += ReportMessage(reply);
    return;
  }
  if (reply.ErrorStatus != 0) {
    out += "agent error: " + ErrorStatusName(reply.ErrorStatus) + " at index " +
           std::to_string(reply.ErrorIndex);
    return;
  }
  const OutputStyle style;
  // Its room is kept from one answer to the next: a scan makes tens of
  // thousands, which name the same objects, so a name is read into arcs only
  // when it differs from the last one read.
  thread_local SnmpBinding binding;
  thread_local std::string nameRead;
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    if (i > 0) out += "; ";
    const TSNMPMib& mib = reply.Variable(i);
    if (mib.OidText != nameRead) {
      ReadOidArcs(mib.OidText, binding.Oid);
      nameRead = mib.OidText;
    }
    DecodeValue(mib.ValueTag, mib.ValueText, binding.Value);
    AppendBindingLine(out, binding, style);
  }
}

std::string AnswerJson(const TSNMPRec& reply) {
  std::string json = "[";
  SnmpBinding binding;
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    if (i > 0) json += ", ";
    DecodeBinding(reply.Variable(i), binding);
    json += BindingJson(binding);
  }
  return json + "]";
}

bool RunRound(const ManyOptions& o, TSNMPAsync& engine, std::ostream& err, bool errIsTerminal,
              const ManyLine& line) {
  const bool v3 = o.Version == SnmpVersion::V3;
  const size_t communities = v3 ? 1 : std::max<size_t>(o.Communities.size(), 1);
  const uint64_t total = o.Targets.Size() * communities;
  engine.Timeout = o.TimeoutMs;
  engine.Retries = o.Retries;
  engine.MaxInFlight = WindowFor(o);
  engine.RatePerSecond = o.Rate;
  engine.RatePerTarget = o.RatePerTarget;
  engine.AcceptAnySender = o.AnySender;
  Progress progress(err, errIsTerminal, total);
  engine.ProgressMs = errIsTerminal ? 250 : 0;
  engine.Progress = [&](const TAsyncCounters& c) { progress.Show(c); };
  uint64_t next = 0;
  const bool ok = engine.Run(
      [&](TAsyncRequest& r) {
        if (next >= total || TStopSignals::Requested()) return false;
        const uint64_t target = next / communities;
        const size_t community = static_cast<size_t>(next % communities);
        r.Target = o.Targets.At(target, o.Port);
        r.Version = o.Version;
        if (v3)
          r.User = &o.User;
        else
          r.Community = o.Communities.empty() ? std::string() : o.Communities[community];
        r.Oids = &o.Oids;
        r.Tag = next++;
        return true;
      },
      [&](const TAsyncRequest& r, const TAsyncResult& result) {
        progress.Clear();
        line(r.Target, static_cast<size_t>(r.Tag % communities), result);
      });
  progress.Clear();
  if (!ok)
    err << kPrefix << "cannot open a UDP socket: " << std::strerror(engine.SocketError()) << '\n';
  return ok;
}

}  // namespace kelvast::cli
