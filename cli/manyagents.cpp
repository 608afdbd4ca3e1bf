#include "cli/manyagents.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli/format.h"
#include "cli/session.h"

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

}  // namespace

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

std::string AnswerText(const TSNMPRec& reply) {
  if (reply.PDUType == PduType::Report) return ReportMessage(reply);
  if (reply.ErrorStatus != 0)
    return "agent error: " + ErrorStatusName(reply.ErrorStatus) + " at index " +
           std::to_string(reply.ErrorIndex);
  std::string text;
  const OutputStyle style;
  SnmpBinding binding;
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    if (i > 0) text += "; ";
    DecodeBinding(reply.Variable(i), binding);
    text += BindingLine(binding, style);
  }
  return text;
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
  engine.MaxInFlight = o.Window;
  engine.RatePerSecond = o.Rate;
  engine.RatePerTarget = o.RatePerTarget;
  engine.AcceptAnySender = o.AnySender;
  Progress progress(err, errIsTerminal, total);
  engine.ProgressMs = errIsTerminal ? 250 : 0;
  engine.Progress = [&](const TAsyncCounters& c) { progress.Show(c); };
  uint64_t next = 0;
  const bool ok = engine.Run(
      [&](TAsyncRequest& r) {
        if (next >= total) return false;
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
        line(r.Tag / communities, static_cast<size_t>(r.Tag % communities), result);
      });
  progress.Clear();
  if (!ok)
    err << kPrefix << "cannot open a UDP socket: " << std::strerror(engine.SocketError()) << '\n';
  return ok;
}

}  // namespace kelvast::cli
