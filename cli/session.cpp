#include "cli/session.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/format.h"
#include "cli/target.h"
#include "net/host.h"
#include "net/ticks.h"
#include "net/udpsocket.h"
#include "snmp/localengine.h"
#include "snmp/usm.h"
#include "snmp/value.h"

namespace kelvast::cli {

namespace {

struct ReportCounter {
  const char* Oid;
  const char* Name;
  const char* Meaning;
};

// The counters an agent sends in a report (RFC 3414, RFC 3412, RFC 3413).
constexpr ReportCounter kReportCounters[] = {
    {"1.3.6.1.6.3.15.1.1.1.0", "usmStatsUnsupportedSecLevels",
     "the user may not use this security level (-l)"},
    {"1.3.6.1.6.3.15.1.1.2.0", "usmStatsNotInTimeWindows",
     "the request was outside the agent's time window"},
    {"1.3.6.1.6.3.15.1.1.3.0", "usmStatsUnknownUserNames", "unknown user name (-u)"},
    {"1.3.6.1.6.3.15.1.1.4.0", "usmStatsUnknownEngineIDs", "unknown engine ID"},
    {"1.3.6.1.6.3.15.1.1.5.0", "usmStatsWrongDigests",
     "wrong digest: check the password and the digest (-A or KELVAST_SNMP_PASSWORD, -a)"},
    {"1.3.6.1.6.3.15.1.1.6.0", "usmStatsDecryptionErrors",
     "decryption error: check the privacy password and protocol (-X or "
     "KELVAST_SNMP_PRIV_PASSWORD, -x)"},
    {"1.3.6.1.6.3.11.2.1.1.0", "snmpUnknownSecurityModels", "unknown security model"},
    {"1.3.6.1.6.3.11.2.1.2.0", "snmpInvalidMsgs", "the agent found the message invalid"},
    {"1.3.6.1.6.3.11.2.1.3.0", "snmpUnknownPDUHandlers", "no handler for the request"},
    {"1.3.6.1.6.3.12.1.4.0", "snmpUnavailableContexts", "context unavailable"},
    {"1.3.6.1.6.3.12.1.5.0", "snmpUnknownContexts", "unknown context"},
};

TV3Auth AuthMode(AuthProtocol p) {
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

TV3Priv PrivMode(PrivProtocol p) {
  switch (p) {
    case PrivProtocol::DES:
      return TV3Priv::PrivDES;
    case PrivProtocol::AES:
      return TV3Priv::PrivAES;
    case PrivProtocol::AES192:
      return TV3Priv::PrivAES192;
    case PrivProtocol::AES256:
      return TV3Priv::PrivAES256;
  }
  return TV3Priv::PrivAES;
}

// Every version-3 request announces the largest message one UDP datagram holds,
// as net-snmp does, so that large answers are not refused as too big.
constexpr int32_t kV3MaxSize = 65507;

}  // namespace

uint32_t LocalUptime() {
  return UptimeHundredths();
}

TV3Auth LibraryAuth(AuthProtocol protocol) {
  return AuthMode(protocol);
}

TV3Priv LibraryPriv(PrivProtocol protocol) {
  return PrivMode(protocol);
}

std::string ReportMessage(const TSNMPRec& report) {
  if (report.VariableCount() == 0) return "the agent sent a report without a counter";
  const std::string oid = OidDotted(OidArcsFromText(report.Variable(0).OidText));
  for (const ReportCounter& c : kReportCounters)
    if (oid == c.Oid)
      return std::string("the agent reported ") + c.Name + " (" + oid + "): " + c.Meaning;
  return "the agent sent a report: " + oid;
}

std::string LocalAddressTowards(const std::string& host, const std::string& port) {
  return LocalIPv4Towards(host, port);
}

Session::Session(const Options& options) : FOpts(options) {
  // udp6: a name must resolve to an IPv6 address; the socket is given that.
  FSnmp.TargetHost = options.Ipv6Only ? ResolveIpv6(options.Host) : options.Host;
  FUnresolved = FSnmp.TargetHost.empty();
  FSnmp.TargetPort = options.Port;
  FSnmp.Timeout = options.TimeoutMs;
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
      FEngineFound = true;
    }
  }
}

std::string Session::WaitText() const {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", FOpts.TimeoutMs / 1000.0);
  const int tries = FOpts.Retries + 1;
  return std::to_string(tries) + (tries == 1 ? " try" : " tries") + " of " + seconds + " s";
}

Failure Session::NoAnswer(const std::string& what) {
  const std::string where = FOpts.Host + " port " + FOpts.Port;
  const int error = FSnmp.Sock().LastError();
  Failure f;
  f.Exit = ExitCode::NoAnswer;
  if (!FSnmp.Query().SecurityError().empty()) {
    f.Message = "cannot encrypt the request: " + FSnmp.Query().SecurityError();
  } else if (error == SockError::HostNotFound) {
    f.Message = "cannot resolve host name " + FOpts.Host;
  } else if (error == SockError::Timeout) {
    f.Message = "no answer " + what + "from " + where + " (timeout, " + WaitText() + ")";
    // net-snmp's agent drops a request it cannot decrypt without a word.
    if (what.empty() && FOpts.Version == SnmpVersion::V3 && FOpts.Level == TV3Flags::AuthPriv)
      f.Message +=
          "; an agent drops what it cannot decrypt: check the privacy password and "
          "protocol (-X or KELVAST_SNMP_PRIV_PASSWORD, -x)";
  } else if (error == SockError::ConnReset) {
    f.Message = where + " is unreachable (the system reports that nothing answers there)";
  } else if (error != 0) {
    f.Message = "cannot reach " + where + ": " + SocketErrorText(error);
  } else if (FSnmp.Buffer.empty()) {
    f.Message = "no answer " + what + "from " + where;
  } else {
    TSNMPRec check;
    const std::string sender = FSnmp.HostIP();
    if (FOpts.Version == SnmpVersion::V3 && check.ParsePacket(FSnmp.Buffer)) {
      if (check.PDUType == PduType::Report && check.Flags == TV3Flags::NoAuthNoPriv) {
        // The agent refused the request with a plain report, as it must when it
        // cannot check the request's digest. The digest check does not take a
        // plain message as the answer to an authenticated request, but the
        // report still names the reason.
        f.Exit = ExitCode::AgentError;
        f.Message = ReportMessage(check);
      } else {
        f.Message = "the reply from " + sender +
                    " failed authentication, was outside the agent's time window or did not "
                    "decrypt (check the passwords and protocols, -A -a -X -x)";
      }
    } else {
      f.Message = "undecodable reply from " + sender + " (" + std::to_string(FSnmp.Buffer.size()) +
                  " bytes)";
    }
  }
  return f;
}

std::optional<Failure> Session::CheckReply() {
  const TSNMPRec& reply = FSnmp.Reply();
  if (reply.PDUType == PduType::Report) return Failure{ExitCode::AgentError, ReportMessage(reply)};
  if (reply.PDUType != PduType::GetResponse) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", static_cast<unsigned>(reply.PDUType) & 0xFFu);
    return Failure{ExitCode::NoAnswer,
                   "unexpected answer from " + FSnmp.HostIP() + ": PDU type " + type};
  }
  return std::nullopt;
}

std::optional<Failure> Session::Request(int32_t pduType, const std::vector<SendBinding>& bindings,
                                        int32_t nonRepeaters, int32_t maxRepetitions) {
  if (FUnresolved) return Unresolved();
  if (FOpts.Version == SnmpVersion::V3 && FOpts.Level == TV3Flags::AuthPriv) {
    std::string why;
    if (!PrivAvailable(PrivMode(FOpts.Priv), why)) return Failure{ExitCode::NoAnswer, why};
  }
  if (FOpts.Version == SnmpVersion::V3 && !FEngineFound) {
    // One probe first, so that a silent agent costs one wait (per try) rather
    // than the three of a full version-3 request (two discovery probes and the
    // request).
    bool found = false;
    for (int32_t attempt = 0; attempt <= FOpts.Retries && !found; ++attempt) {
      found = !FSnmp.DiscoverEngineID().empty();
      if (FSnmp.Sock().LastError() != SockError::Timeout) break;
    }
    if (found) {
      // What the probe learned serves every request of the run.
      const TSNMPRec& report = FSnmp.Reply();
      TV3Engine engine;
      engine.EngineID = report.AuthEngineID;
      engine.Boots = report.AuthEngineBoots;
      engine.Time = report.AuthEngineTime;
      engine.TimeStamp = report.AuthEngineTimeStamp;
      FSnmp.EngineCache().Store(FSnmp.EngineTarget(), engine);
    } else {
      TSNMPRec answer;
      if (FSnmp.Sock().LastError() == 0 && !FSnmp.Buffer.empty() &&
          answer.ParsePacket(FSnmp.Buffer))
        return Failure{ExitCode::NoAnswer, "the agent at " + FSnmp.HostIP() +
                                               " answered engine discovery without an engine ID"};
      return NoAnswer("to engine discovery ");
    }
    FEngineFound = true;
  }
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
    query.UserName = FOpts.User;
    query.Password = FOpts.Password;
    query.Flags = FOpts.Level;
    query.AuthMode = AuthMode(FOpts.Auth);
    query.PrivMode = PrivMode(FOpts.Priv);
    query.PrivPassword = FOpts.PrivPassword;
    query.MaxSize = kV3MaxSize;
    query.ContextEngineID = FOpts.ContextEngineId;
    query.ContextName = FOpts.Context;
    query.FlagReportable = true;
  }
  for (const SendBinding& b : bindings) query.AddVariable(b.Oid, b.Value, b.Tag);
  const int32_t id = query.ID;
  bool answered = FSnmp.PerformRequest();
  // After each timeout the same request goes again, with the same request-id,
  // so that an answer to any of the tries counts. Each try is a whole request:
  // in version 3 a refusal for a stale clock or engine ID met on a retry gets
  // its one resend as on the first try.
  for (int32_t retry = 0; !answered && retry < FOpts.Retries; ++retry) {
    if (FSnmp.Sock().LastError() != SockError::Timeout) break;
    query.ID = id;
    answered = FSnmp.PerformRequest();
  }
  if (!answered) return NoAnswer("");
  return CheckReply();
}

Failure Session::Unresolved() const {
  return {ExitCode::NoAnswer, "cannot resolve host name " + FOpts.Host + " to an IPv6 address"};
}

std::optional<Failure> Session::SendTrap() {
  if (FUnresolved) return Unresolved();
  TSNMPRec& query = FSnmp.Query();
  query.Reset();
  query.Version = SnmpVersion::V1;
  query.Community = FOpts.Community;
  query.PDUType = PduType::Trap;
  query.OldTrapEnterprise = FOpts.Enterprise;
  query.OldTrapHost =
      FOpts.AgentAddr.empty() ? LocalAddressTowards(FOpts.Host, FOpts.Port) : FOpts.AgentAddr;
  query.OldTrapGen = FOpts.Generic;
  query.OldTrapSpec = FOpts.Specific;
  query.OldTrapTimeTicks = static_cast<int32_t>(FOpts.HaveUptime ? FOpts.Uptime : LocalUptime());
  for (const SendBinding& b : FOpts.Bindings) query.AddVariable(b.Oid, b.Value, b.Tag);
  FSnmp.Sock().Bind(FSnmp.IPInterface, "0");
  FSnmp.Sock().Connect(FSnmp.TargetHost, FSnmp.TargetPort);
  if (!FSnmp.SendMessage(query)) return NoAnswer("");
  return std::nullopt;
}

std::optional<Failure> Session::SendV2Trap(const std::vector<SendBinding>& bindings) {
  if (FUnresolved) return Unresolved();
  TSNMPRec& query = FSnmp.Query();
  query.Reset();
  query.Version = FOpts.Version;
  query.Community = FOpts.Community;
  query.PDUType = PduType::V2Trap;
  if (FOpts.Version == SnmpVersion::V3) {
    query.UserName = FOpts.User;
    query.Flags = FOpts.Level;
    query.AuthMode = LibraryAuth(FOpts.Auth);
    query.Password = FOpts.Password;
    query.PrivMode = LibraryPriv(FOpts.Priv);
    query.PrivPassword = FOpts.PrivPassword;
    query.ContextEngineID = FOpts.ContextEngineId;
    query.ContextName = FOpts.Context;
    query.AuthEngineID =
        FOpts.SecurityEngineId.empty() ? DefaultEngineID() : FOpts.SecurityEngineId;
    query.AuthEngineBoots = kLocalEngineBoots;
    query.AuthEngineTime = LocalEngineTime();
    query.AuthEngineTimeStamp = GetTick();
  }
  for (const SendBinding& b : bindings) query.AddVariable(b.Oid, b.Value, b.Tag);
  FSnmp.Sock().Bind(FSnmp.IPInterface, "0");
  FSnmp.Sock().Connect(FSnmp.TargetHost, FSnmp.TargetPort);
  if (!FSnmp.SendMessage(query)) return NoAnswer("");
  return std::nullopt;
}

}  // namespace kelvast::cli
