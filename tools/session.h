// The SNMP steps of the command line and the workbench's operations: one
// requester for a run, its requests, and a plain account of every way they
// can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/snmpsend.h"
#include "snmp/usm.h"
#include "tools/options.h"

namespace kelvast::tools {

// Every version-3 request announces the largest message one UDP datagram holds,
// as net-snmp does, so that large answers are not refused as too big.
constexpr int32_t kV3MaxSize = 65507;

// Why a request brought no usable answer: the exit status and the message.
struct Failure {
  int Exit = ExitCode::NoAnswer;
  std::string Message;
};

class Session {
 public:
  explicit Session(const Options& options);

  // Sends one request with these bindings and waits for the answer. The
  // non-repeaters and max-repetitions count for GetBulk only. On success Reply()
  // holds the agent's response, whose error status the caller judges. A version-3
  // report from the agent counts as a failure (ExitCode::AgentError).
  std::optional<Failure> Request(int32_t pduType, const std::vector<SendBinding>& bindings,
                                 int32_t nonRepeaters = 0, int32_t maxRepetitions = 0);
  // Sends the version-1 trap that the options describe. Nothing is awaited.
  std::optional<Failure> SendTrap();
  // Sends a SNMPv2-Trap-PDU with these bindings in version 2c or 3. Nothing is
  // awaited. A version-3 trap names our own engine (or the one given with -e)
  // as the authoritative one, with its boots and time (RFC 3412, 3414).
  std::optional<Failure> SendV2Trap(const std::vector<SendBinding>& bindings);

  const TSNMPRec& Reply() { return FSnmp.Reply(); }
  // The requester, for a record of what went out and came back.
  TSNMPSend& Requester() { return FSnmp; }

 private:
  // Why the last request brought nothing, in the requester's words.
  Failure NoAnswer();
  std::optional<Failure> CheckReply();

  const Options& FOpts;
  TSNMPSend FSnmp;
  bool FUnresolved = false;  // udp6: and the name has no IPv6 address
  Failure Unresolved() const;
};

// Why a request brought no answer, as a requester tells it: the kind, its
// words (TSNMPSend::FailureText), whether it failed in version-3 discovery,
// the socket's error code, and for a Report the report itself.
struct TNoAnswer {
  TSendFailure Kind = TSendFailure::Timeout;
  std::string Text;
  bool InDiscovery = false;
  int SocketError = 0;
  const TSNMPRec* Report = nullptr;
};

// The failure of a request that brought no answer, in the words of the command
// line (and of the workbench, for the same failure): "no answer from host
// port 161 (timeout, 2 tries of 1 s)", "... is unreachable ...", the version-3
// refusals, and so on.
Failure NoAnswerFailure(const Options& options, const TNoAnswer& why);
// The failure of an answer that is no response: a Report (version 3: "the
// agent reported usmStatsUnknownUserNames ...") or another PDU; none for a
// response (whose error status the caller judges). from: the sender's address.
std::optional<Failure> CheckAnswer(const TSNMPRec& reply, const std::string& from);
// Why the options' requests cannot be made at all (a privacy protocol this
// build lacks); none when they can.
std::optional<Failure> CannotAsk(const Options& options);
// A host name that has no IPv6 address, for udp6:.
Failure UnresolvedIpv6(const Options& options);

// This machine's uptime in hundredths of a second, as sysUpTime counts it
// (wrapping at 32 bits).
uint32_t LocalUptime();

// The library's names of the version-3 protocols the options name.
TV3Auth LibraryAuth(AuthProtocol protocol);
TV3Priv LibraryPriv(PrivProtocol protocol);
// The version-3 user the options name (-u, -l, -a, -A, -x, -X).
TV3User OptionsUser(const Options& o);

// "agent error: noSuchName (error status 2) at index 1 (1.3.6.1...)" for a reply
// whose error status is not 0.
std::string ErrorStatusMessage(const TSNMPRec& reply, const std::vector<SendBinding>& request);

// A message for a report PDU of a version-3 agent, naming what it counts.
std::string ReportMessage(const TSNMPRec& report);

// The agent as the options name it, for what works on an agent below the
// command line (tools/).
tools::TAgentTarget AgentTargetOf(const Options& options);

// This machine's IPv4 address on the way to host ("0.0.0.0" when there is none).
std::string LocalAddressTowards(const std::string& host, const std::string& port);

}  // namespace kelvast::tools
