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

namespace kelvast::cli {

struct ManyOptions {
  TargetList Targets;
  std::vector<std::string> Communities;  // versions 1 and 2c: each target is asked with each
  int32_t Version = SnmpVersion::V2c;
  TV3User User;                   // version 3
  std::vector<std::string> Oids;  // codec texts
  uint16_t Port = 161;
  int32_t TimeoutMs = 1000;
  int32_t Retries = 1;
  size_t Window = 10000;     // requests in flight at most
  double Rate = 0;           // requests per second, 0: no limit
  double RatePerTarget = 0;  // requests per second to one agent, 0: no limit
  bool AnySender = false;    // take answers from any address
  bool Json = false;         // JSON Lines
  // poll: seconds between the starts of rounds (0: one round), and how many
  // rounds (0: until interrupted).
  double IntervalSeconds = 0;
  uint64_t Rounds = 0;
};

// scan: one line for each target (and community) that answers. Exit status 0
// when at least one answered, else ExitCode::NoAnswer.
int RunScan(const ManyOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal);

// poll: one line for each target in each round, answered or not. Exit status 0
// when every request of every round was answered, else ExitCode::NoAnswer.
int RunPoll(const ManyOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal);

// Shared by both: runs one round over every target; line is called for each
// request as it ends.
// False when no socket could be made (the reason went to err).
using ManyLine = std::function<void(uint64_t target, size_t community, const TAsyncResult&)>;
bool RunRound(const ManyOptions& options, TSNMPAsync& engine, std::ostream& err, bool errIsTerminal,
              const ManyLine& line);

// The totals of a run: "sent N, answered N, timed out N, refused N, dropped as
// from a wrong address N", and the rarer counts when they are not 0.
std::string TotalsText(const TAsyncCounters& c);

// The bindings of an answer, each through the one formatter: text ("OID = TYPE:
// value" joined by "; ", or the agent's error) or a JSON array.
std::string AnswerText(const TSNMPRec& reply);
std::string AnswerJson(const TSNMPRec& reply);

}  // namespace kelvast::cli
