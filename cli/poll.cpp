// poll: the same objects from every agent, once or every few seconds.
#include <chrono>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/manyagents.h"
#include "net/signals.h"
#include "tools/format.h"
#include "tools/options.h"

namespace kelvast::cli {

int RunPoll(const ManyOptions& o, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const bool repeat = o.IntervalSeconds > 0;
  // Ctrl-C or SIGTERM ends the run: nothing more is sent, and the answers in
  // flight and the totals still come out.
  const TStopSignals signals;
  TAsyncCounters totals;
  bool everyAnswer = true;
  uint64_t round = 0;
  auto start = std::chrono::steady_clock::now();
  // One requester for every round: version 3 discovers each engine once and
  // reuses it (the requester's engine cache lives from one run to the next).
  TSNMPAsync engine;
  for (;;) {
    ++round;
    const bool ok =
        RunRound(o, engine, err, errIsTerminal,
                 [&](const TUDPAddress& target, size_t, const TAsyncResult& result) {
                   const std::string address = target.Text();
                   const bool answered = result.Status == TAsyncStatus::Answered;
                   const TSNMPRec* reply = result.Reply;
                   if (!answered || reply->PDUType == PduType::Report || reply->ErrorStatus != 0)
                     everyAnswer = false;
                   if (o.Json) {
                     out << "{";
                     if (repeat) out << "\"round\": " << round << ", ";
                     out << "\"address\": " << JsonString(address)
                         << ", \"status\": " << JsonString(AsyncStatusText(result.Status));
                     if (answered) {
                       if (reply->PDUType == PduType::Report)
                         out << ", \"error\": \"report\"";
                       else if (reply->ErrorStatus != 0)
                         out << ", \"error\": " << JsonString(ErrorStatusName(reply->ErrorStatus))
                             << ", \"errorIndex\": " << reply->ErrorIndex;
                       out << ", \"bindings\": " << AnswerJson(*reply);
                     }
                     out << "}\n";
                   } else {
                     if (repeat) out << round << ' ';
                     std::string text = address + ' ';
                     if (answered)
                       AppendAnswerText(text, *reply);
                     else
                       text += AsyncStatusText(result.Status);
                     out << text << '\n';
                   }
                 });
    out.flush();
    if (!ok) return ExitCode::NoAnswer;
    const TAsyncCounters& c = engine.Counters();
    totals.Requests += c.Requests;
    totals.Answered += c.Answered;
    totals.TimedOut += c.TimedOut;
    totals.Refused += c.Refused;
    totals.Unreachable += c.Unreachable;
    totals.SendFailed += c.SendFailed;
    totals.Unusable += c.Unusable;
    totals.Sent += c.Sent;
    totals.Retries += c.Retries;
    totals.Probes += c.Probes;
    totals.Received += c.Received;
    totals.WrongSender += c.WrongSender;
    totals.Unmatched += c.Unmatched;
    totals.Malformed += c.Malformed;
    totals.Truncated += c.Truncated;
    totals.BadDigest += c.BadDigest;
    totals.KernelDrops += c.KernelDrops;
    if (!repeat || (o.Rounds != 0 && round >= o.Rounds) || TStopSignals::Requested()) break;
    // The next round starts one interval after this one started; a round that
    // took longer than the interval is followed at once.
    start += std::chrono::microseconds(static_cast<int64_t>(o.IntervalSeconds * 1e6));
    while (!TStopSignals::Requested() && std::chrono::steady_clock::now() < start)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() > start + std::chrono::seconds(1))
      start = std::chrono::steady_clock::now();
  }
  err << "kelvast-snmp: " << o.Targets.Size() << " targets, " << round
      << (round == 1 ? " round: " : " rounds: ") << TotalsText(totals)
      << (TStopSignals::Requested() ? "; interrupted" : "") << '\n';
  return everyAnswer ? ExitCode::Ok : ExitCode::NoAnswer;
}

namespace {

int RunPollCommand(const Options& o, const RunContext& ctx) {
  return RunManyCommand(true, o, ctx.Out, ctx.Err, ctx.ErrIsTerminal);
}

}  // namespace

CommandInfo PollCommandInfo() {
  return {Command::Poll, TakeManyArgs, RunPollCommand};
}

}  // namespace kelvast::cli
