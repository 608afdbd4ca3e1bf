// Inside the check-up (tools/diagnose.h): the run, its requests within the
// deadline, the budget and the rate, and its steps, spread over
// diagnose.cpp (reach, versions), diagnose_v3.cpp (credentials) and
// diagnose_agent.cpp (view, behaviour, write).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/udpaddress.h"
#include "snmp/snmpasync.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"
#include "tools/diagnose.h"
#include "tools/session.h"

namespace kelvast::tools::checkup {

inline const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";
inline const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
inline const std::string kSysUpTime = "1.3.6.1.2.1.1.3.0";
inline const std::string kSysContact = "1.3.6.1.2.1.1.4.0";
inline const std::string kSysName = "1.3.6.1.2.1.1.5.0";
inline const std::string kSysLocation = "1.3.6.1.2.1.1.6.0";

// How a request ended.
enum class Outcome {
  Answer,    // a response (its error status may say more)
  Report,    // the agent refused it with a Report (in Reply)
  Silence,   // nothing in every try
  Refused,   // the system reports that nothing listens
  Rejected,  // a reply came and failed the version-3 checks
  Failed,    // anything else (FailureText)
  Stopped,   // deadline, budget or cancel: not sent
};

// Who asks: a version and a community or a user.
struct Access {
  int32_t Version = SnmpVersion::V1;
  std::string Community;
  TV3User User;
};

struct Binding {
  Binding(std::string oid, std::string value = {}, int32_t tag = 5)
      : Oid(std::move(oid)), Value(std::move(value)), Tag(tag) {}
  std::string Oid;  // dotted
  std::string Value;
  int32_t Tag;  // 5: NULL
};

// "0.4 ms", "12 ms".
std::string Milliseconds(double ms);
// A text in double quotes, bytes outside printable ASCII as \xNN.
std::string Quoted(const std::string& text);
// A value for a person, as the one formatter writes it in its quick form
// (identifiers numeric, line breaks escaped): text cut after longest bytes
// (" ..."), an exception by its name, an object identifier under enterprises
// named by its enterprise too.
std::string EvidenceText(const TSNMPMib& b, size_t longest = 80);
// A record's OID text as dotted numbers.
std::string Dotted(const std::string& recordOid);
// True when oid lies below prefix (both dotted).
bool Under(const std::string& oid, const std::string& prefix);
// A step of this id with its title and nothing else.
TCheckStep SkippedStep(const std::string& id);

class Checkup {
 public:
  Checkup(const TAgentTarget& agent, const TCheckSettings& settings,
          const std::function<void(const TCheckStep&)>& onStep);
  TCheckReport Run();

 private:
  using Clock = std::chrono::steady_clock;

  void StepReach();
  void StepVersions();
  void StepCredentials();
  void StepView();
  void StepBehaviour();
  void StepWrite();

  // One request with the tries the run allows (or these tries); the reply in
  // Reply().
  Outcome Ask(const Access& access, int32_t pdu, const std::vector<Binding>& bindings,
              int32_t timeoutMs, int32_t maxRepetitions = 0, int32_t tries = 0);
  // Version-3 engine discovery alone; the engine is kept for the requests.
  Outcome Discover(TV3Engine& engine);
  // A request as the user with other protocols, classified: what a trial of
  // protocols needs to know.
  Outcome Trial(const TV3User& user, TV3Flags level);
  // One request (or discovery alone) on the engine to FTarget, with a wait of
  // at most timeoutMs: true with the answer in Reply, else why not in FWhy.
  bool Exchange(const TAsyncRequest& request, int32_t timeoutMs);
  // The report's counter (dotted), or empty when Reply is no Report.
  std::string ReportCounter();
  const TSNMPRec& Reply();
  size_t ReplySize() const;
  std::string FailureText() const;

  // Deadline, budget or cancel reached (and noted in the report).
  bool Stopped();
  std::string StopReason() const;
  // A wait of at most timeoutMs that ends by the deadline.
  int32_t Wait(int32_t timeoutMs);
  // How long a trial of protocols waits: a few of the agent's round trips.
  int32_t TrialTimeout() const;
  // Sleeps so that requests keep to the rate.
  void Pace();
  // Counts the request and the discovery probes sent for it.
  void Count();
  void Finish(TCheckStep step);
  // True (and the step finished as skipped) when there is no way in to read
  // with, or the run has stopped.
  bool Unreadable(TCheckStep& s);
  TCommandLines Lines(const Access& access, std::string_view command,
                      const std::vector<std::string>& args) const;

  // The agent's SNMP and USM counters that a check-up moves.
  struct Counter {
    std::string Name;
    std::string Oid;
    bool Known = false;
    uint64_t Value = 0;
  };
  void ReadCounters(std::vector<Counter>& counters);

  const TAgentTarget& FAgent;
  const TCheckSettings& FSettings;
  const std::function<void(const TCheckStep&)>& FOnStep;
  TCheckReport FReport;
  // The requests, one at a time, to FTarget (at port FPort).
  TSNMPAsync FAsync;
  TUDPAddress FTarget;
  std::string FPort;
  TSNMPRec FReply;  // the last answer
  size_t FReplySize = 0;
  TNoAnswer FWhy;  // why the last request had no answer
  Clock::time_point FStart;
  Clock::time_point FLastSend;
  double FLastRtt = 0;
  double FRtt = 0;
  int32_t FTries = 1;
  int32_t FTimeoutMs = 1000;
  double FMinRtt = 1e9;  // the quickest answer so far, ms
  bool FStopNoted = false;

  Access FGiven;          // as the user gave it
  bool FReached = false;  // something answered in the first step
  bool FGivenAnswered = false;
  TV3Engine FEngine;  // from discovery
  bool FHaveSysUpTime = false;
  uint32_t FSysUpTime = 0;
  // The way in for the steps that read: the given one, or what was found to
  // work instead (said in FAccessNote).
  Access FAccess;
  bool FAccessFound = false;
  std::string FAccessNote;
  std::vector<Counter> FCountersBefore;
  bool FCountersRead = false;
};

}  // namespace kelvast::tools::checkup
