// What scan and poll share: one run of GETs over many agents on the
// asynchronous requester, a line per answer, a progress line on a terminal,
// and the totals at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/targets.h"
#include "snmp/snmpasync.h"
#include "tools/options.h"

namespace kelvast::cli {

using namespace tools;  // the command line is written over the tools

struct ManyOptions {
  TargetList Targets;
  std::vector<std::string> Communities;  // versions 1 and 2c: each target is asked with each
  int32_t Version = SnmpVersion::V2c;
  TV3User User;                   // version 3
  std::vector<std::string> Oids;  // codec texts
  uint16_t Port = 161;
  int32_t TimeoutMs = 1000;
  int32_t Retries = 1;
  size_t Window = 0;         // requests in flight at most; 0: what the rate and timeout need
  double Rate = 0;           // requests per second, 0: no limit
  double RatePerTarget = 0;  // requests per second to one agent, 0: no limit
  bool AnySender = false;    // take answers from any address
  bool Json = false;         // JSON Lines
  // poll: seconds between the starts of rounds (0: one round), and how many
  // rounds (0: until interrupted).
  double IntervalSeconds = 0;
  uint64_t Rounds = 0;
};

// The requests in flight at most: the window given, or as many as the rate
// keeps in flight while each waits through its tries (a silent address holds
// its place that long), at most 65536; 65536 with no limit on the rate.
size_t WindowFor(const ManyOptions& options);

// scan and poll: the targets, then the OIDs (sysDescr.0 for scan when none
// is given), from the arguments into o.Targets and o.Oids. The first argument
// is always a target unless -f gives them.
bool TakeManyArgs(std::vector<std::string>& args, Options& o, std::string& error);

// The settings of a run from the command line: the targets read (host names
// resolved, files read), merged and checked. False with the one-line reason.
bool MakeManyOptions(const Options& o, ManyOptions& many, std::string& error);

// scan and poll as commands: the settings, then --dry-run's list or the run.
int RunManyCommand(bool poll, const Options& o, std::ostream& out, std::ostream& err,
                   bool errIsTerminal);

// scan: one line for each target (and community) that answers. Exit status 0
// when at least one answered, else ExitCode::NoAnswer.
int RunScan(const ManyOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal);

// poll: one line for each target in each round, answered or not. Exit status 0
// when every request of every round was answered, else ExitCode::NoAnswer.
int RunPoll(const ManyOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal);

// Shared by both: runs one round over every target; line is called for each
// request as it ends. Once Ctrl-C or SIGTERM asks to stop (TStopSignals),
// nothing more is sent and the round ends with the requests in flight.
// False when no socket could be made (the reason went to err).
using ManyLine =
    std::function<void(const TUDPAddress& target, size_t community, const TAsyncResult&)>;
bool RunRound(const ManyOptions& options, TSNMPAsync& engine, std::ostream& err, bool errIsTerminal,
              const ManyLine& line);

// The totals of a run: "sent N, answered N, timed out N, refused N, dropped as
// from a wrong address N", and the rarer counts when they are not 0.
std::string TotalsText(const TAsyncCounters& c);

// The bindings of an answer, each through the one formatter: text ("OID = TYPE:
// value" joined by "; ", or the agent's error) added to out, or a JSON array.
void AppendAnswerText(std::string& out, const TSNMPRec& reply);
std::string AnswerJson(const TSNMPRec& reply);

}  // namespace kelvast::cli
