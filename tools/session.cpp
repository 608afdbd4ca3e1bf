/*
 * Turns the command line's options into SNMP requests and traps, and whatever goes wrong into a
 * message with an exit code. A Session sets up one requester from the options and uses its query
 * record anew for each message: it resets the record, fills it and sends it. A request then passes
 * through two judgements, first whether a usable answer came at all and then whether that answer
 * is a response or a report. Traps are sent without waiting for anything. An empty optional means
 * success, and the reply then stays in the requester. The free functions take their input as
 * arguments, so callers without a Session can use the same mappings and wording.
 */
#include "tools/session.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/host.h"
#include "net/ticks.h"
#include "net/udpsocket.h"
#include "snmp/localengine.h"
#include "snmp/usm.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "tools/target.h"

namespace kelvast::tools {

namespace {

// One row of the table that explains reports. Oid is matched as whole text, so it must be in
// OidDotted's form and include the closing instance 0.
struct ReportCounter {
  const char* Oid;
  const char* Name;
  const char* Meaning;
};

// The counters an agent sends in a report (RFC 3414, RFC 3412, RFC 3413).
constexpr ReportCounter kReportCounters[] = {
    {UsmStats::UnsupportedSecLevels, "usmStatsUnsupportedSecLevels",
     "the user may not use this security level (-l)"},
    {UsmStats::NotInTimeWindows, "usmStatsNotInTimeWindows",
     "the request was outside the agent's time window"},
    {UsmStats::UnknownUserNames, "usmStatsUnknownUserNames", "unknown user name (-u)"},
    {UsmStats::UnknownEngineIDs, "usmStatsUnknownEngineIDs", "unknown engine ID"},
    {UsmStats::WrongDigests, "usmStatsWrongDigests",
     "wrong digest: check the password and the digest (-A or KELVAST_SNMP_PASSWORD, -a)"},
    {UsmStats::DecryptionErrors, "usmStatsDecryptionErrors",
     "decryption error: check the privacy password and protocol (-X or "
     "KELVAST_SNMP_PRIV_PASSWORD, -x)"},
    {"1.3.6.1.6.3.11.2.1.1.0", "snmpUnknownSecurityModels", "unknown security model"},
    {"1.3.6.1.6.3.11.2.1.2.0", "snmpInvalidMsgs", "the agent found the message invalid"},
    {"1.3.6.1.6.3.11.2.1.3.0", "snmpUnknownPDUHandlers", "no handler for the request"},
    {"1.3.6.1.6.3.12.1.4.0", "snmpUnavailableContexts", "context unavailable"},
    {"1.3.6.1.6.3.12.1.5.0", "snmpUnknownContexts", "unknown context"},
};

}  // namespace

uint32_t LocalUptime() {
  return UptimeHundredths();
}

// The passwords go over as typed; no key is derived here. Both protocols are mapped whatever the
// level is, so Level alone tells whether they matter.
TV3User OptionsUser(const Options& o) {
  TV3User u;
  u.Name = o.User;
  u.Level = o.Level;
  u.AuthMode = LibraryAuth(o.Auth);
  u.AuthPassword = o.Password;
  u.PrivMode = LibraryPriv(o.Priv);
  u.PrivPassword = o.PrivPassword;
  return u;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// AuthProtocol grows. The return after it is reached only by a value without a case.
TV3Auth LibraryAuth(AuthProtocol p) {
  switch (p) {
    case AuthProtocol::MD5:
      return TV3Auth::AuthMD5;
    case AuthProtocol::SHA1:
      return TV3Auth::AuthSHA1;
    case AuthProtocol::SHA224:
      return TV3Auth::AuthSHA224;
    case AuthProtocol::SHA256:
      return TV3Auth::AuthSHA256;
    case AuthProtocol::SHA384:
      return TV3Auth::AuthSHA384;
    case AuthProtocol::SHA512:
      return TV3Auth::AuthSHA512;
  }
  return TV3Auth::AuthMD5;
}

// AES192 and AES256 exist in two forms that are not interchangeable: the names ending in C select
// the library's Reeder variants, the plain names the others. A mix-up here would give a key the
// agent does not share. As above, the last return serves only values without a case.
TV3Priv LibraryPriv(PrivProtocol p) {
  switch (p) {
    case PrivProtocol::DES:
      return TV3Priv::PrivDES;
    case PrivProtocol::AES:
      return TV3Priv::PrivAES;
    case PrivProtocol::AES192:
      return TV3Priv::PrivAES192;
    case PrivProtocol::AES256:
      return TV3Priv::PrivAES256;
    case PrivProtocol::AES192C:
      return TV3Priv::PrivAES192Reeder;
    case PrivProtocol::AES256C:
      return TV3Priv::PrivAES256Reeder;
    case PrivProtocol::DES3:
      return TV3Priv::Priv3DES;
  }
  return TV3Priv::PrivAES;
}

// Only the first binding is looked at. A counter missing from the table is still reported, by its
// bare identifier.
std::string ReportMessage(const TSNMPRec& report) {
  if (report.VariableCount() == 0) return "the agent sent a report without a counter";
  // Going through arcs brings the identifier into one dotted form, which the text comparison below
  // relies on.
  const std::string oid = OidDotted(OidArcsFromText(report.Variable(0).OidText));
  for (const ReportCounter& c : kReportCounters)
    if (oid == c.Oid)
      return std::string("the agent reported ") + c.Name + " (" + oid + "): " + c.Meaning;
  return "the agent sent a report: " + oid;
}

tools::TAgentTarget AgentTargetOf(const Options& o) {
  tools::TAgentTarget agent;
  agent.Host = o.Host;
  agent.Port = o.Port;
  agent.Ipv6Only = o.Ipv6Only;
  agent.Version = o.Version;
  agent.Community = o.Community;
  agent.User = OptionsUser(o);
  agent.Context = o.Context;
  agent.ContextEngineId = o.ContextEngineId;
  agent.SecurityEngineId = o.SecurityEngineId;
  agent.TimeoutMs = o.TimeoutMs;
  agent.Retries = o.Retries;
  return agent;
}

std::string LocalAddressTowards(const std::string& host, const std::string& port) {
  return LocalIPv4Towards(host, port);
}

Session::Session(const Options& options) : FOpts(options) {
  // udp6: a name must resolve to an IPv6 address; the socket is given that.
  FSnmp.TargetHost = options.Ipv6Only ? ResolveIpv6(options.Host) : options.Host;
  // A constructor cannot return a Failure, so the failed lookup is remembered here. Each sending
  // method tests this flag before it touches the requester.
  FUnresolved = FSnmp.TargetHost.empty();
  FSnmp.TargetPort = options.Port;
  FSnmp.Timeout = options.TimeoutMs;
  FSnmp.Retries = options.Retries;
  FSnmp.AcceptAnySender = options.AnySender;
  // Request-ids (msgIDs in version 3) start at a random value in each run, so
  // that an answer captured from an earlier run does not fit this one.
  FSnmp.Query().ID = RandomRequestID();
  if (options.Version == SnmpVersion::V3) {
    // One discovery for the whole run: every request reuses the engine data.
    FSnmp.ReuseEngine = true;
    FSnmp.Query().MaxSize = kV3MaxSize;
    if (!options.SecurityEngineId.empty()) {
      // -e: the engine ID is known, nothing is discovered. The agent's clock
      // comes with its first refusal, and the request goes again.
      TV3Engine engine;
      engine.EngineID = options.SecurityEngineId;
      FSnmp.EngineCache().Store(FSnmp.EngineTarget(), engine);
    }
  }
}

namespace {

// "6 tries of 1 s": how long the requests waited.
std::string WaitText(const Options& o) {
  // %g drops trailing zeros: 1000 ms gives "1" and 1500 ms gives "1.5".
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", o.TimeoutMs / 1000.0);
  // Retries come on top of the first attempt: 5 retries make "6 tries", 0 make "1 try".
  const int tries = o.Retries + 1;
  return std::to_string(tries) + (tries == 1 ? " try" : " tries") + " of " + seconds + " s";
}

}  // namespace

// Words a failed exchange by its kind. The exit code is NoAnswer except for a report, where the
// agent did speak. The function reads only its arguments, and the Failure it returns keeps its own
// text, so the report behind why.Report need only live until the call returns.
Failure NoAnswerFailure(const Options& o, const TNoAnswer& why) {
  const std::string where = o.Host + " port " + o.Port;
  // Carries its own trailing space so that it can drop out of the sentence: "no answer to engine
  // discovery from ..." or "no answer from ...".
  const std::string what = why.InDiscovery ? "to engine discovery " : "";
  Failure f;
  f.Exit = ExitCode::NoAnswer;
  switch (why.Kind) {
    case TSendFailure::Timeout:
      f.Message = "no answer " + what + "from " + where + " (timeout, " + WaitText(o) + ")";
      // net-snmp's agent drops a request it cannot decrypt without a word.
      if (what.empty() && o.Version == SnmpVersion::V3 && o.Level == TV3Flags::AuthPriv)
        f.Message +=
            "; an agent drops what it cannot decrypt: check the privacy password and "
            "protocol (-X or KELVAST_SNMP_PRIV_PASSWORD, -x)";
      break;
    case TSendFailure::Refused:
      f.Message = where + " is unreachable (the system reports that nothing answers there)";
      break;
    case TSendFailure::NotSent:
      // Only a failed name lookup gets its own wording; other reasons for not sending keep the
      // requester's text.
      f.Message = why.SocketError == SockError::HostNotFound ? "cannot resolve host name " + o.Host
                                                             : why.Text;
      break;
    case TSendFailure::SocketError:
      f.Message = "cannot reach " + where + ": " + SocketErrorText(why.SocketError);
      break;
    case TSendFailure::Report:
      // The agent refused the request with a plain report, as it must when it
      // cannot check the request's digest.
      f.Exit = ExitCode::AgentError;
      f.Message = why.Report != nullptr ? ReportMessage(*why.Report) : why.Text;
      break;
    case TSendFailure::WrongSender:
      f.Message = "no usable answer from " + where + " (" + WaitText(o) + "): " + why.Text +
                  "; --any-sender would take it";
      break;
    case TSendFailure::Rejected:
      // What came was refused by the checks of RFC 3414; nothing else came.
      f.Message = "no usable answer from " + where + " (" + WaitText(o) + "): " + why.Text;
      break;
    case TSendFailure::NoEngine:
    case TSendFailure::None:
      f.Message = why.Text.empty() ? "no answer " + what + "from " + where : why.Text;
      break;
  }
  return f;
}

// Collects the requester's state about the exchange that has just failed. Call it before anything
// else is sent, since the next exchange would replace that state.
Failure Session::NoAnswer() {
  TNoAnswer why;
  why.Kind = FSnmp.Failure();
  why.Text = FSnmp.FailureText();
  why.InDiscovery = FSnmp.FailedInDiscovery();
  why.SocketError = FSnmp.Sock().LastError();
  why.Report = &FSnmp.Reply();
  return NoAnswerFailure(FOpts, why);
}

// Judges only the kind of PDU. A response that carries an error status passes as an answer;
// ErrorStatusMessage words that case.
std::optional<Failure> CheckAnswer(const TSNMPRec& reply, const std::string& from) {
  if (reply.PDUType == PduType::Report) return Failure{ExitCode::AgentError, ReportMessage(reply)};
  if (reply.PDUType != PduType::GetResponse) {
    char type[8];
    // The mask leaves at most two hexadecimal digits even if the type is negative, so the text,
    // such as "0xA3", takes five of the eight bytes with its terminator.
    std::snprintf(type, sizeof type, "0x%02X", static_cast<unsigned>(reply.PDUType) & 0xFFu);
    return Failure{ExitCode::NoAnswer, "unexpected answer from " + from + ": PDU type " + type};
  }
  return std::nullopt;
}

// Checks before sending whether the chosen privacy protocol can be used at all. It matters only at
// the AuthPriv level, as nothing is encrypted below it. PrivAvailable supplies the reason.
std::optional<Failure> CannotAsk(const Options& o) {
  if (o.Version == SnmpVersion::V3 && o.Level == TV3Flags::AuthPriv) {
    std::string why;
    if (!PrivAvailable(LibraryPriv(o.Priv), why)) return Failure{ExitCode::NoAnswer, why};
  }
  return std::nullopt;
}

std::optional<Failure> Session::CheckReply() {
  return CheckAnswer(FSnmp.Reply(), FSnmp.HostIP());
}

// Sends one request and waits for its outcome. The checks that need no network come first, so a
// hopeless request never leaves. nonRepeaters and maxRepetitions count only for GetBulk and are
// ignored for other types. On success the caller finds the bindings in the requester's reply.
std::optional<Failure> Session::Request(int32_t pduType, const std::vector<SendBinding>& bindings,
                                        int32_t nonRepeaters, int32_t maxRepetitions) {
  if (FUnresolved) return Unresolved();
  if (auto failure = CannotAsk(FOpts)) return failure;
  TSNMPRec& query = FSnmp.Query();
  query.Reset();
  query.Version = FOpts.Version;
  query.Community = FOpts.Community;
  query.PDUType = pduType;
  if (pduType == PduType::GetBulkRequest) {
    query.NonRepeaters = nonRepeaters;
    query.MaxRepetitions = maxRepetitions;
  }
  if (FOpts.Version == SnmpVersion::V3) {
    ApplyUser(query, OptionsUser(FOpts));
    query.MaxSize = kV3MaxSize;
    query.ContextEngineID = FOpts.ContextEngineId;
    query.ContextName = FOpts.Context;
    // Allows the agent to answer a refused request with a report; that is what lets ReportMessage
    // name the cause instead of a bare timeout.
    query.FlagReportable = true;
  }
  for (const SendBinding& b : bindings) query.AddVariable(b.Oid, b.Value, b.Tag);
  // Discovery, retries and the judgement of the reply are the requester's.
  if (!FSnmp.PerformRequest()) return NoAnswer();
  return CheckReply();
}

Failure UnresolvedIpv6(const Options& o) {
  return {ExitCode::NoAnswer, "cannot resolve host name " + o.Host + " to an IPv6 address"};
}

Failure Session::Unresolved() const {
  return UnresolvedIpv6(FOpts);
}

// Sends a version 1 trap, whatever version the options name, since only that version has the
// enterprise, generic and specific fields. A trap is never acknowledged, so success means only
// that it was handed to the network.
std::optional<Failure> Session::SendTrap() {
  if (FUnresolved) return Unresolved();
  TSNMPRec& query = FSnmp.Query();
  query.Reset();
  query.Version = SnmpVersion::V1;
  query.Community = FOpts.Community;
  query.PDUType = PduType::Trap;
  query.OldTrapEnterprise = FOpts.Enterprise;
  // Without a given agent address, the trap names the local IPv4 address used towards the
  // receiver.
  query.OldTrapHost =
      FOpts.AgentAddr.empty() ? LocalAddressTowards(FOpts.Host, FOpts.Port) : FOpts.AgentAddr;
  query.OldTrapGen = FOpts.Generic;
  query.OldTrapSpec = FOpts.Specific;
  // LocalUptime is unsigned and the field signed: from 2^31 hundredths on, about 248 days, the
  // value turns negative but keeps the same 32 bits.
  query.OldTrapTimeTicks = static_cast<int32_t>(FOpts.HaveUptime ? FOpts.Uptime : LocalUptime());
  for (const SendBinding& b : FOpts.Bindings) query.AddVariable(b.Oid, b.Value, b.Tag);
  // PerformRequest would wait for an answer, so the socket is prepared by hand: port 0 lets the
  // system pick a free local port, and the connection must stand before SendMessage.
  FSnmp.Sock().Bind(FSnmp.IPInterface, "0");
  FSnmp.Sock().Connect(FSnmp.TargetHost, FSnmp.TargetPort);
  if (!FSnmp.SendMessage(query)) return NoAnswer();
  return std::nullopt;
}

// Sends a trap in the newer PDU form, with the same meaning of success as SendTrap. The bindings
// go out exactly as passed; none are added here.
std::optional<Failure> Session::SendV2Trap(const std::vector<SendBinding>& bindings) {
  if (FUnresolved) return Unresolved();
  TSNMPRec& query = FSnmp.Query();
  query.Reset();
  query.Version = FOpts.Version;
  query.Community = FOpts.Community;
  query.PDUType = PduType::V2Trap;
  if (FOpts.Version == SnmpVersion::V3) {
    ApplyUser(query, OptionsUser(FOpts));
    query.ContextEngineID = FOpts.ContextEngineId;
    query.ContextName = FOpts.Context;
    // For a trap the sender is the authoritative engine, so no discovery takes place: the message
    // carries this side's engine ID, boots and time. A receiver must know the user under that
    // engine ID.
    query.AuthEngineID =
        FOpts.SecurityEngineId.empty() ? DefaultEngineID() : FOpts.SecurityEngineId;
    query.AuthEngineBoots = kLocalEngineBoots;
    query.AuthEngineTime = LocalEngineTime();
    query.AuthEngineTimeStamp = GetTick();
  }
  for (const SendBinding& b : bindings) query.AddVariable(b.Oid, b.Value, b.Tag);
  FSnmp.Sock().Bind(FSnmp.IPInterface, "0");
  FSnmp.Sock().Connect(FSnmp.TargetHost, FSnmp.TargetPort);
  if (!FSnmp.SendMessage(query)) return NoAnswer();
  return std::nullopt;
}

namespace {

// The object identifier at a 1-based binding index: the reply's binding when it
// has one there, otherwise the request's.
std::string OidAtIndex(const TSNMPRec& reply, const std::vector<SendBinding>& request,
                       int32_t index) {
  // With one binding in the reply and three in the request, index 2 falls through to the request's
  // second. Zero, negative and too large indexes give an empty string.
  if (index >= 1 && index <= reply.VariableCount())
    return OidDotted(OidArcsFromText(reply.Variable(index - 1).OidText));
  // The test for at least 1 comes before the cast, as a negative index would become a huge size_t.
  if (index >= 1 && static_cast<size_t>(index) <= request.size())
    return OidDotted(OidArcsFromText(request[static_cast<size_t>(index) - 1].Oid));
  return {};
}

}  // namespace

std::string ErrorStatusMessage(const TSNMPRec& reply, const std::vector<SendBinding>& request) {
  std::string message = "agent error: " + ErrorStatusName(reply.ErrorStatus) + " (error status " +
                        std::to_string(reply.ErrorStatus) + ")";
  // Index 0 means that the error belongs to no single binding, so the message ends after the
  // status. Status 2 at index 1 adds " at index 1" and, when one is found, the identifier in
  // brackets.
  if (reply.ErrorIndex != 0) {
    message += " at index " + std::to_string(reply.ErrorIndex);
    const std::string oid = OidAtIndex(reply, request, reply.ErrorIndex);
    if (!oid.empty()) message += " (" + oid + ")";
  }
  return message;
}

}  // namespace kelvast::tools
