/*
 * Runs a bounded check-up of one SNMP agent, and holds the request handling along with the steps
 * that find an address and a version that answer. RunCheckup builds a Checkup, whose Run takes the
 * steps in a fixed order because later ones use the target, engine and access that earlier ones
 * stored. Requests here go through Ask or Discover, which test the limits, pace the send and leave
 * the transfer to Exchange. Exchange keeps the reply, the failure reason and the round trip in
 * members that the next request overwrites. Finish stores a step in the report and passes it to
 * the callback.
 */
#include "tools/diagnose.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <thread>

#include "net/socketerror.h"
#include "net/udpaddress.h"
#include "snmp/asn1util.h"
#include "snmp/usm.h"
#include "snmp/value.h"
#include "tools/asyncsession.h"
#include "tools/diagnose_steps.h"
#include "tools/engineid.h"
#include "tools/session.h"

namespace kelvast::tools {

const char* CheckVerdictName(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::Ok:
      return "ok";
    case TCheckVerdict::Warning:
      return "warning";
    case TCheckVerdict::Problem:
      return "problem";
    case TCheckVerdict::Skipped:
      break;
  }
  // Skipped leaves the switch, so a value outside the enum ends up here as well.
  return "skipped";
}

// Warnings and skipped steps do not count.
bool TCheckReport::Problems() const {
  for (const TCheckStep& s : Steps)
    if (s.Verdict == TCheckVerdict::Problem) return true;
  return false;
}

namespace checkup {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps changes of the system time out of deadlines and round trips.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// One decimal below 10 and none from there on: 3.14 gives "3.1 ms" and 42.4 gives "42 ms".
std::string Milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.1f ms" : "%.0f ms", ms);
  return text;
}

// Bytes outside printable ASCII become \x and two hex digits, so a line feed shows as \x0a and
// cannot break an evidence line. The loop takes unsigned bytes because a negative char would print
// more than two digits.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

// Goes through the arcs and back, so that an OID from a reply can be compared as a string with the
// dotted constants.
std::string Dotted(const std::string& recordOid) {
  return OidDotted(OidArcsFromText(recordOid));
}

// True when oid lies strictly below prefix; the prefix itself does not count. Arcs are compared,
// not characters, so 1.3.6.1.2.1.25 is not under 1.3.6.1.2.1.2 although its text begins that way.
bool Under(const std::string& oid, const std::string& prefix) {
  const OidArcs a = OidArcsFromText(oid);
  const OidArcs p = OidArcsFromText(prefix);
  // The size test must come first: it keeps std::equal from reading past the end of a.
  return a.size() > p.size() && std::equal(p.begin(), p.end(), a.begin());
}

Checkup::Checkup(const TAgentTarget& agent, const TCheckSettings& settings,
                 const std::function<void(const TCheckStep&)>& onStep)
    : FAgent(agent), FSettings(settings), FOnStep(onStep), FStart(Clock::now()) {
  // Retries of 5 give 3 tries and a negative value gives 1, so the loops in Ask and Discover run
  // at least once.
  FTries = 1 + std::clamp(agent.Retries, 0, 2);
  // At least 1 ms, which also keeps the upper bound of the clamp in TrialTimeout from falling
  // below its lower bound.
  FTimeoutMs = std::max(agent.TimeoutMs, 1);
  FPort = agent.Port.empty() ? "161" : agent.Port;
  // Each try is a request of its own (see Ask), one at a time.
  FAsync.Retries = 0;
  FAsync.MaxInFlight = 1;
  FAsync.SocketBufferBytes = 1 << 20;
  FAsync.KeyCache = settings.KeyCache;
  FAsync.EngineCache = settings.EngineCache;
  // FGiven stays what the caller asked for; FAccess, which the steps fill in, may differ from it
  // in version.
  FGiven.Version = agent.Version;
  FGiven.Community = agent.Community;
  FGiven.User = agent.User;
}

// Tests the three limits and records in the report which were hit. The flags are not cleared
// again, so after the first true the later calls return true as well and the remaining requests
// are not sent.
bool Checkup::Stopped() {
  if (FSettings.Cancel != nullptr && FSettings.Cancel->load()) FReport.Cancelled = true;
  if (MsSince(FStart) >= FSettings.DeadlineMs) FReport.DeadlineReached = true;
  if (FReport.Requests >= FSettings.MaxRequests) FReport.BudgetUsedUp = true;
  return FReport.Cancelled || FReport.DeadlineReached || FReport.BudgetUsedUp;
}

// Cuts a timeout to what is left of the deadline: with 250 ms left, 1000 becomes 250. The result
// is at least 1, also when the deadline has just passed.
int32_t Checkup::Wait(int32_t timeoutMs) {
  const double left = FSettings.DeadlineMs - MsSince(FStart);
  return std::max<int32_t>(1, std::min<int32_t>(timeoutMs, static_cast<int32_t>(left)));
}

int32_t Checkup::TrialTimeout() const {
  // A few of the agent's quickest round trips, not the full timeout: an agent
  // that answers in a millisecond does not answer a wrong key later.
  if (FMinRtt > FTimeoutMs) return FTimeoutMs;
  // A fastest round trip of 1.5 ms gives 30 + 200 = 230 ms. One of 60 ms gives 1400, which is cut
  // to 1000 or to the configured timeout if that is shorter.
  return std::clamp(static_cast<int32_t>(std::ceil(FMinRtt * 20)) + 200, 1,
                    std::min(FTimeoutMs, 1000));
}

// Spaces the sends by their start times: a Rate of 50 means 20 ms from one to the next. Time spent
// waiting for the last reply counts towards the gap, so a slow agent is not delayed further.
void Checkup::Pace() {
  // Before the first request there is no send time to measure from, and a Rate of 0 must not reach
  // the division below.
  if (FSettings.Rate <= 0 || FReport.Requests == 0) return;
  const auto gap = std::chrono::duration<double>(1.0 / FSettings.Rate);
  const auto next = FLastSend + std::chrono::duration_cast<Clock::duration>(gap);
  if (next > Clock::now()) std::this_thread::sleep_until(next);
}

// Charges the request itself plus the discovery probes the session reports, of which at most 8
// count: 2 probes add 3 to the total.
void Checkup::Count() {
  FReport.Requests += 1 + static_cast<int32_t>(std::min<uint64_t>(FAsync.Counters().Probes, 8));
}

// Makes one transfer to FTarget and returns true when a reply was accepted, which includes a
// version-3 Report; Ask tells the two apart. The reply and the reason are cleared first, so a
// failure cannot show what an earlier request left.
bool Checkup::Exchange(const TAsyncRequest& request, int32_t timeoutMs) {
  // Worked out after Pace has slept, so that the sleep is already taken off the time left.
  FAsync.Timeout = Wait(timeoutMs);
  FReply.Reset();
  FWhy = TNoAnswer();
  bool asked = false;
  bool answered = false;
  // Serves twice: as the start of the round trip and as the base from which Pace spaces the next
  // send.
  FLastSend = Clock::now();
  const bool ran = FAsync.Run(
      [&](TAsyncRequest& r) {
        // Hands the request over once; the next call returns false because there is nothing more
        // to send.
        if (asked) return false;
        asked = true;
        r = request;
        // Neither Ask nor Discover names an address, so a step chooses where its requests go by
        // setting FTarget beforehand.
        r.Target = FTarget;
        return true;
      },
      [&](const TAsyncRequest&, const TAsyncResult& result) {
        if (result.Status != TAsyncStatus::Answered) {
          FWhy = NoAnswerOf(result, FTarget);
          return;
        }
        answered = true;
        // The steps look at the reply after Run has returned, so what they need is copied into
        // FReply here rather than kept as a pointer into the result.
        const TSNMPRec& r = *result.Reply;
        FReply.Version = r.Version;
        FReply.PDUType = r.PDUType;
        FReply.ID = r.ID;
        FReply.ErrorStatus = r.ErrorStatus;
        FReply.ErrorIndex = r.ErrorIndex;
        FReply.MaxSize = r.MaxSize;
        FReply.Flags = r.Flags;
        FReply.AuthEngineID = r.AuthEngineID;
        FReply.AuthEngineBoots = r.AuthEngineBoots;
        FReply.AuthEngineTime = r.AuthEngineTime;
        FReply.AuthEngineTimeStamp = r.AuthEngineTimeStamp;
        FReply.UserName = r.UserName;
        FReply.ContextEngineID = r.ContextEngineID;
        FReply.ContextName = r.ContextName;
        CopyBindings(r, FReply);
        FReplySize = result.Received != nullptr ? result.Received->size() : 0;
      });
  // Covers the whole Run, so a discovery probe made ahead of the request is part of the time.
  FLastRtt = MsSince(FLastSend);
  if (!ran) {
    // A failure of Run itself replaces any reason that the result callback noted.
    FWhy.Kind = TSendFailure::SocketError;
    FWhy.SocketError = FAsync.SocketError();
    FWhy.Text = CannotSendText(FWhy.SocketError);
  }
  return answered;
}

// Sends a request and tries again only after a timeout; any other result ends the loop at once. A
// tries of 0 or less means FTries. Answer says no more than that a response came, so callers must
// still check ErrorStatus, and must take what they need from Reply before their next request.
Outcome Checkup::Ask(const Access& access, int32_t pdu, const std::vector<Binding>& bindings,
                     int32_t timeoutMs, int32_t maxRepetitions, int32_t tries) {
  std::vector<TAsyncBinding> asked;
  for (const Binding& b : bindings) asked.push_back({b.Oid, b.Value, b.Tag});
  TAsyncRequest q;
  q.Version = access.Version;
  q.Community = access.Community;
  q.Pdu = pdu;
  // The request holds pointers to this local vector and to the caller's User, so both must outlive
  // the attempts below.
  q.Bindings = &asked;
  if (pdu == PduType::GetBulkRequest) q.MaxRepetitions = maxRepetitions;
  if (access.Version == SnmpVersion::V3) {
    q.User = &access.User;
    q.ContextName = FAgent.Context;
    q.ContextEngineID = FAgent.ContextEngineId;
    q.MaxSize = kV3MaxSize;
  }
  for (int32_t attempt = 0; attempt < (tries > 0 ? tries : FTries); ++attempt) {
    // Tested before each try, so a cancel or deadline that falls into one wait prevents the next
    // send.
    if (Stopped()) return Outcome::Stopped;
    Pace();
    if (access.Version == SnmpVersion::V3) {
      // Without its secrets the request can be neither made nor checked.
      if (const char* missing =
              MissingSecretText(access.User.Level, !access.User.AuthPassword.empty(),
                                !access.User.PrivPassword.empty())) {
        // Sets the same members as Exchange, so that callers do not see the reply or reason of the
        // request before. The attempt is counted, which lets a series of such attempts still use
        // up the budget.
        FLastSend = Clock::now();
        FLastRtt = 0;
        ++FReport.Requests;
        FReply.Reset();
        FWhy = TNoAnswer();
        FWhy.Kind = TSendFailure::NotSent;
        FWhy.Text = missing;
        return Outcome::Failed;
      }
    }
    const bool answered = Exchange(q, timeoutMs);
    Count();
    if (answered) {
      FReport.AnyAnswer = true;
      // The fastest answer so far sets how long TrialTimeout waits.
      FMinRtt = std::min(FMinRtt, FLastRtt);
      return FReply.PDUType == PduType::Report ? Outcome::Report : Outcome::Answer;
    }
    switch (FWhy.Kind) {
      case TSendFailure::Refused:
        return Outcome::Refused;
      case TSendFailure::Timeout:
        continue;
      case TSendFailure::Rejected:
        // Something came back, even though it failed the checks, so the agent does not count as
        // silent.
        FReport.AnyAnswer = true;
        // A reply that failed the checks may be followed by a good one on
        // the next try only by chance; the reason is worth more.
        return Outcome::Rejected;
      default:
        return Outcome::Failed;
    }
  }
  // Reached when each try timed out.
  return Outcome::Silence;
}

// Asks for the agent's engine ID, boots and time, which takes no user, with the same retry rule as
// Ask. The engine is cleared before each try, so its ID is empty after a failed one; when a limit
// stops the run before the first try, the engine stays as it was passed in.
Outcome Checkup::Discover(TV3Engine& engine) {
  TAsyncRequest probe;
  probe.Version = SnmpVersion::V3;
  probe.DiscoverOnly = true;
  for (int32_t attempt = 0; attempt < FTries; ++attempt) {
    if (Stopped()) return Outcome::Stopped;
    Pace();
    engine = TV3Engine();
    const bool answered = Exchange(probe, FTimeoutMs);
    // Charged by its probes alone, without the extra one that Count adds for a request.
    FReport.Requests += static_cast<int32_t>(FAsync.Counters().Probes);
    if (answered) {
      // The engine went to the cache that the requests take it from.
      FReport.AnyAnswer = true;
      FMinRtt = std::min(FMinRtt, FLastRtt);
      engine = EngineOf(FReply);
      return Outcome::Answer;
    }
    switch (FWhy.Kind) {
      case TSendFailure::Refused:
        return Outcome::Refused;
      case TSendFailure::Timeout:
        continue;
      case TSendFailure::NoEngine:
        // A reply came but gave no engine: this is a sign of life, yet the discovery still fails.
        FReport.AnyAnswer = true;
        return Outcome::Failed;
      default:
        return Outcome::Failed;
    }
  }
  return Outcome::Silence;
}

std::string Checkup::FailureText() const {
  return FWhy.Text.empty() ? SocketErrorText(FWhy.SocketError) : FWhy.Text;
}

const TSNMPRec& Checkup::Reply() {
  return FReply;
}

size_t Checkup::ReplySize() const {
  return FReplySize;
}

// Reads the stored flags instead of calling Stopped, so a deadline that passes after the last
// limit test does not mark a completed step as cut short.
void Checkup::Finish(TCheckStep step) {
  if (FReport.Cancelled || FReport.DeadlineReached || FReport.BudgetUsedUp) {
    const std::string why = StopReason();
    // A step that did not run gets the reason as its summary; otherwise the reason goes into the
    // evidence, until a step that did run has carried it.
    if (step.Verdict == TCheckVerdict::Skipped && step.Summary.empty())
      step.Summary = "Not run: " + why + ".";
    else if (!FStopNoted)
      step.Evidence.push_back("the step was cut short: " + why);
    FStopNoted = FStopNoted || step.Verdict != TCheckVerdict::Skipped;
  }
  FReport.Steps.push_back(std::move(step));
  // The reference points into Steps and may dangle once the next step is added, so a callback must
  // copy what it wants to keep.
  if (FOnStep) FOnStep(FReport.Steps.back());
}

// Call it only when one of the three flags is set, because the budget is what remains when the
// other two are not. If several are set, cancelling is named before the deadline, and the deadline
// before the budget.
std::string Checkup::StopReason() const {
  if (FReport.Cancelled) return "the check-up was cancelled";
  if (FReport.DeadlineReached)
    return "the deadline of " + std::to_string(FSettings.DeadlineMs / 1000) + " s was reached";
  return "the budget of " + std::to_string(FSettings.MaxRequests) + " requests was used up";
}

// Puts the access that was really used in place of the given one, so that the line repeats the
// request behind the finding.
TCommandLines Checkup::Lines(const Access& access, std::string_view command,
                             const std::vector<std::string>& args) const {
  TAgentTarget agent = FAgent;
  agent.Version = access.Version;
  agent.Community = access.Community;
  agent.User = access.User;
  return RepeatCommandLines(agent, command, args);
}

// The order matters: StepReach sets the target and perhaps the engine, StepVersions may find the
// access, and the reading steps need that access. When nothing was reached, the other steps are
// still reported, as skipped.
TCheckReport Checkup::Run() {
  StepReach();
  if (!FReached) {
    for (const char* id : {"versions", "credentials", "view", "behaviour", "write"}) {
      TCheckStep s = SkippedStep(id);
      s.Summary = FReport.Cancelled ? "Not run: the check-up was cancelled."
                                    : "Not run: nothing answers at the agent's address.";
      FReport.Steps.push_back(std::move(s));
      if (FOnStep) FOnStep(FReport.Steps.back());
    }
    return FReport;
  }
  StepVersions();
  StepCredentials();
  StepView();
  StepBehaviour();
  StepWrite();
  return FReport;
}

// The steps start from this value, so one that returns early already has its title and the Skipped
// verdict. An id that is not in the table leaves the title empty.
TCheckStep SkippedStep(const std::string& id) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {"reach", "Reach"},
      {"versions", "Versions"},
      {"credentials", "Version-3 credentials"},
      {"view", "What the user may see"},
      {"behaviour", "How the agent behaves"},
      {"write", "Write access"}};
  TCheckStep s;
  s.Id = id;
  for (const auto& [known, title] : kTitles)
    if (id == known) s.Title = title;
  return s;
}

// Step 1: the name, then whether anything answers at each address, and
// whether the system says that nothing listens there.
void Checkup::StepReach() {
  TCheckStep s = SkippedStep("reach");
  const std::string& port = FPort;
  std::vector<TUDPAddress> addresses = ResolveAllUDPAddresses(FAgent.Host, port);
  if (FAgent.Ipv6Only)
    std::erase_if(addresses, [](const TUDPAddress& a) { return a.Family() != 6; });
  if (addresses.empty()) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = FAgent.Ipv6Only ? "The name " + FAgent.Host + " has no IPv6 address."
                                : "The name " + FAgent.Host + " does not resolve.";
    Finish(std::move(s));
    return;
  }
  std::string list;
  for (const TUDPAddress& a : addresses) list += (list.empty() ? "" : ", ") + a.Text();
  // A host given as an address that resolves to itself needs no such line.
  if (addresses.size() > 1 || addresses[0].Text() != FAgent.Host)
    s.Evidence.push_back(FAgent.Host + " resolves to " + list);
  // At most four addresses are tried, while the list in the messages still names all of them.
  if (addresses.size() > 4) addresses.resize(4);

  // Stays true while no tried address gave anything but a refusal. A stop before the first result
  // leaves it true as well, which is why the summary tests the stop flags before this one.
  bool refusedEverywhere = true;
  std::string firstAnswer;
  TUDPAddress firstAddress;
  double rtt = 0;
  for (const TUDPAddress& a : addresses) {
    FTarget = a;
    Outcome o;
    TV3Engine engine;
    if (FGiven.Version == SnmpVersion::V3) {
      o = Discover(engine);
    } else {
      o = Ask(FGiven, PduType::GetRequest, {{kSysUpTime}}, FTimeoutMs);
    }
    const std::string where = a.Text() + " port " + port;
    // A Report or a rejected reply also proves that something is there, which is all that this
    // step asks.
    if (o == Outcome::Answer || o == Outcome::Report || o == Outcome::Rejected) {
      s.Evidence.push_back(where + ": the agent answers (round trip " + Milliseconds(FLastRtt) +
                           ")");
      // The loop goes on after an answer to gather evidence for the other addresses, but the first
      // one that answered becomes the target.
      if (firstAnswer.empty()) {
        firstAnswer = a.Text();
        firstAddress = a;
        rtt = FLastRtt;
        // Kept so that StepVersions need not discover the engine again.
        if (FGiven.Version == SnmpVersion::V3) FEngine = engine;
        // Set in this loop alone, so an answer to the fallback below is not taken for one to the
        // given version.
        FGivenAnswered = true;
      }
      refusedEverywhere = false;
    } else if (o == Outcome::Refused) {
      s.Evidence.push_back(where +
                           ": nothing listens there (the system reports the port unreachable)");
    } else if (o == Outcome::Stopped) {
      break;
    } else {
      refusedEverywhere = false;
      s.Evidence.push_back(where + ": no answer in " + std::to_string(FTries) + " tries of " +
                           Milliseconds(FTimeoutMs) +
                           (o == Outcome::Failed ? " (" + FailureText() + ")" : ""));
    }
  }
  // Silence to the given version may still be an agent that is there: version-3
  // discovery needs no community (and a version-1 or 2c request no user).
  if (firstAnswer.empty() && !refusedEverywhere) {
    // Ends at the first address that answers, since one way to the agent is enough here.
    for (const TUDPAddress& a : addresses) {
      FTarget = a;
      Outcome o;
      TV3Engine engine;
      std::string what;
      if (FGiven.Version != SnmpVersion::V3) {
        o = Discover(engine);
        what = "version-3 engine discovery";
      } else {
        Access v2 = FGiven;
        v2.Version = SnmpVersion::V2c;
        o = Ask(v2, PduType::GetRequest, {{kSysUpTime}}, FTimeoutMs);
        what = "version 2c with community " + Quoted(v2.Community);
      }
      if (o == Outcome::Answer || o == Outcome::Report) {
        s.Evidence.push_back(a.Text() + " port " + port + " answers " + what + " (round trip " +
                             Milliseconds(FLastRtt) + ")");
        firstAnswer = a.Text();
        firstAddress = a;
        rtt = FLastRtt;
        if (FGiven.Version != SnmpVersion::V3) FEngine = engine;
        break;
      }
      if (o == Outcome::Stopped) break;
    }
  }
  s.Commands.push_back(Lines(FGiven, "get", {kSysUpTime}));
  if (!firstAnswer.empty()) {
    FReached = true;
    // The loops leave FTarget at the last address they tried, so it must be set back to the one
    // that answered before later steps send.
    FTarget = firstAddress;
    FRtt = rtt;
    s.Verdict = TCheckVerdict::Ok;
    s.Summary = "The agent answers at " + firstAnswer + " port " + port + " (round trip " +
                Milliseconds(rtt) + ").";
  } else if (FReport.Cancelled || FReport.DeadlineReached || FReport.BudgetUsedUp) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "Nothing answered before " + StopReason() + ".";
  } else if (refusedEverywhere) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "Nothing listens on UDP port " + port + " at " + list +
                ": the system reports the port unreachable. The agent is not running, or "
                "listens on another port or address.";
  } else {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "Nothing answers at " + list + " on UDP port " + port +
                ": the agent is down, the community or user is wrong, or an access list or a "
                "firewall drops the requests; these cannot be told apart from here.";
  }
  Finish(std::move(s));
}

// Step 2: versions 1 and 2c with the community, and version-3 engine
// discovery, which needs no credentials.
void Checkup::StepVersions() {
  TCheckStep s = SkippedStep("versions");
  bool answered[2] = {false, false};
  const int32_t versions[2] = {SnmpVersion::V1, SnmpVersion::V2c};
  const char* names[2] = {"1", "2c"};
  for (int k = 0; k < 2; ++k) {
    Access a = FGiven;
    a.Version = versions[k];
    // The agent answered in the first step: a few of its round trips are
    // enough to wait.
    const Outcome o =
        Ask(a, PduType::GetRequest, {{kSysDescr}, {kSysUpTime}}, TrialTimeout(), 0, 1);
    std::string line = std::string("version ") + names[k] + ", community " + Quoted(a.Community);
    if (o == Outcome::Answer) {
      // An error status counts too: the agent speaks this version and took the community.
      answered[k] = true;
      const TSNMPRec& r = Reply();
      if (r.ErrorStatus != 0) {
        line += ": answers with the error " + ErrorStatusName(r.ErrorStatus);
      } else {
        line += ": answers";
        for (int32_t i = 0; i < r.VariableCount(); ++i) {
          const TSNMPMib& b = r.Variable(i);
          // Matched by OID and type rather than by position, so an exception value is not read as
          // a number or a text.
          if (Dotted(b.OidText) == kSysUpTime && b.ValueTag == BerTag::TimeTicks) {
            FSysUpTime = ReadUnsigned(b.ValueText);
            FHaveSysUpTime = true;
          } else if (Dotted(b.OidText) == kSysDescr && b.ValueTag == BerTag::OctetString) {
            line += " (sysDescr ";
            line += EvidenceText(b, 60);
            line += ')';
          }
        }
      }
      // With 2c given, an answer in version 1 comes first but is passed over here; it becomes the
      // access below only if 2c stays silent.
      if (!FAccessFound && FGiven.Version == versions[k]) {
        FAccess = a;
        FAccessFound = true;
      }
    } else if (o == Outcome::Stopped) {
      break;
    } else if (o == Outcome::Refused) {
      line += ": refused (nothing listens)";
    } else {
      line += ": no answer";
    }
    s.Evidence.push_back(line);
    s.Commands.push_back(Lines(a, "get", {kSysDescr}));
  }
  if (FGiven.Version != SnmpVersion::V3) {
    // A version that answers when the given one does not is the way in for the
    // rest of the check-up, said as such.
    for (int k = 0; k < 2 && !FAccessFound; ++k)
      if (answered[k]) {
        FAccess = FGiven;
        FAccess.Version = versions[k];
        FAccessFound = true;
        FAccessNote = std::string("read in version ") + names[k] + ", which answers";
      }
  }

  // Engine discovery: done in the first step when one was made.
  bool v3 = !FEngine.EngineID.empty();
  if (!v3 && !Stopped()) v3 = Discover(FEngine) == Outcome::Answer;
  if (v3) {
    const EngineIdReading id = ReadEngineId(FEngine.EngineID);
    std::string hex;
    char two[3];
    for (unsigned char c : FEngine.EngineID) {
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    std::string line = "version 3: engine ID " + hex;
    std::string what;
    if (id.Enterprise != 0 || id.Rfc3411) {
      what = id.EnterpriseName.empty()
                 ? "enterprise " + std::to_string(id.Enterprise)
                 : id.EnterpriseName + " (enterprise " + std::to_string(id.Enterprise) + ")";
    }
    if (!id.Description.empty()) what += (what.empty() ? "" : ", ") + id.Description;
    if (!what.empty()) line += ": " + what;
    s.Evidence.push_back(line);
    s.Evidence.push_back("engine boots " + std::to_string(FEngine.Boots) + ", engine time " +
                         std::to_string(FEngine.Time) + " s since the last boot");
    if (FEngine.Boots == 1)
      s.Evidence.push_back(
          "boots 1: the agent's first start, or it does not keep its boot counter across "
          "restarts (then managers that cached its clock are refused after each restart)");
    if (FHaveSysUpTime) {
      // sysUpTime counts hundredths of a second: 360000 is 3600 s.
      const double upSeconds = FSysUpTime / 100.0;
      const double differ = std::fabs(upSeconds - FEngine.Time);
      char text[160];
      // Both bounds must be exceeded. With 3600 s of sysUpTime, an engine time of 3500 s is 100 s
      // off, which is more than 60 but less than 360, and so agrees; 3000 s is 600 s off and
      // differs.
      if (differ > 60 && differ > 0.1 * std::max(upSeconds, 1.0)) {
        std::snprintf(text, sizeof text,
                      "engine time (%d s) and sysUpTime (%.0f s) differ: the SNMP engine counts "
                      "from another start than the agent",
                      FEngine.Time, upSeconds);
      } else {
        std::snprintf(text, sizeof text, "engine time agrees with sysUpTime (%.0f s)", upSeconds);
      }
      s.Evidence.push_back(text);
    }
  } else {
    s.Evidence.push_back("version 3: no answer to engine discovery");
  }

  // The verdict judges the given version alone; what the others did is used to explain a failure.
  if (FGiven.Version == SnmpVersion::V3) {
    if (v3) {
      s.Verdict = TCheckVerdict::Ok;
      s.Summary = "Version 3 answers engine discovery.";
    } else {
      s.Verdict = TCheckVerdict::Problem;
      s.Summary =
          "The agent answers no version-3 engine discovery: it does not speak version 3 "
          "or drops it.";
    }
  } else {
    // Version 3 was handled above, so given is 0 or 1 and 1 - given is the other community
    // version.
    const int given = FGiven.Version == SnmpVersion::V1 ? 0 : 1;
    const std::string version = names[given];
    if (answered[given]) {
      s.Verdict = TCheckVerdict::Ok;
      s.Summary =
          "Version " + version + " answers with community " + Quoted(FGiven.Community) + ".";
    } else {
      s.Verdict = TCheckVerdict::Problem;
      s.Summary = "Community " + Quoted(FGiven.Community) + " gets no answer in version " + version;
      if (answered[1 - given])
        s.Summary += std::string(", though version ") + names[1 - given] +
                     " answers with it: the agent does not take version " + version +
                     " for this community.";
      else if (v3)
        s.Summary +=
            ", though the agent answers version-3 discovery: the community is wrong, or not "
            "allowed from this address.";
      else
        s.Summary += ".";
    }
  }
  Finish(std::move(s));
  // The first reading, which StepBehaviour compares with a second one, so requests made between
  // the two show in the difference. This step sets no access when version 3 was given.
  if (FAccessFound) ReadCounters(FCountersBefore);
}

}  // namespace checkup

TCheckReport RunCheckup(const TAgentTarget& agent, const TCheckSettings& settings,
                        const std::function<void(const TCheckStep&)>& onStep) {
  checkup::Checkup run(agent, settings, onStep);
  return run.Run();
}

}  // namespace kelvast::tools
