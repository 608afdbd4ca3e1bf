// SNMP peers that nobody on the project wrote, started by the tests on
// loopback: pysnmp's agent, notification receiver and sender
// (tests/pysnmp_peer.py under /usr/bin/python3) and Erlang/OTP's agent
// (tests/erlang-agent). Test binaries that use them run in a network
// namespace of their own (tests/netns-run), like those of the snmpd fixture.
//
//   static ::testing::Environment* const pysnmp =
//       ::testing::AddGlobalTestEnvironment(new Peers::PysnmpAgent(161));
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace Peers {

// The users of both agents (and of the pysnmp receiver): one per pair of
// authentication protocol and privacy protocol, named AUTH-PRIV in lower case
// without dashes ("sha-aes192c", "md5-none"), with these passwords.
//   pysnmp: auth md5 sha sha224 sha256 sha384 sha512; priv none des 3des aes
//           aes192 aes256 (the key extension of draft-blumenthal-aes-usm, net-snmp's
//           AES-192 and AES-256) aes192c aes256c (that of
//           draft-reeder-snmpv3-usm-3desede, net-snmp's AES-192-C and AES-256-C);
//           and "plainuser" without authentication.
//   Erlang: the same authentication protocols; priv none des aes.
// Both agents read community "meadow" and write community "pasture".
inline const std::string AuthPassword = "kelvast-auth-pass";
inline const std::string PrivPassword = "kelvast-priv-pass";
// Engine IDs (hex): pysnmp's agent, pysnmp's receiver (for informs), Erlang's
// agent.
inline const std::string PysnmpAgentEngine = "80004fb8056b656c766173747079";
inline const std::string PysnmpReceiverEngine = "80004fb8056b656c766173747278";
inline const std::string ErlangAgentEngine = "800000c1056b656c7661737465726c";

// What a finished program gave.
struct Run {
  int Exit = -1;  // -1: did not start or did not end normally
  std::string Out;
  std::string Err;
};
// Runs a program (looked up in PATH) with these arguments and waits for it.
// The KELVAST_SNMP_* variables are not passed on.
Run Execute(const std::vector<std::string>& argv);

// Waits up to timeoutMs for the file to hold needle; the whole file then, or
// empty.
std::string WaitForText(const std::string& path, const std::string& needle, int timeoutMs = 5000);

// A process running in the background until Stop (or destruction), its
// output in a log file.
class Background {
 public:
  Background() = default;
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Starts argv; true when it wrote readyFile (any content) within timeoutMs,
  // or at once when readyFile is empty.
  bool Start(const std::vector<std::string>& argv, const std::string& log,
             const std::string& readyFile, int timeoutMs);
  // Ends the process (SIGTERM, then SIGKILL) and reaps it.
  void Stop();

 private:
  pid_t FPid = -1;
};

// pysnmp's agent on 127.0.0.1:port, started before the first test and stopped
// after the last (see tests/pysnmp_peer.py for what it serves).
class PysnmpAgent : public ::testing::Environment {
 public:
  explicit PysnmpAgent(int port) : FPort(port) {}
  void SetUp() override;
  void TearDown() override;

 private:
  int FPort;
  std::string FDir;
  Background FProcess;
};

// pysnmp's notification receiver on 127.0.0.1:port. Version-3 traps come from
// the engine trapEngine (hex); informs go to PysnmpReceiverEngine.
class PysnmpReceiver {
 public:
  PysnmpReceiver() = default;
  ~PysnmpReceiver() { Stop(); }
  PysnmpReceiver(const PysnmpReceiver&) = delete;
  PysnmpReceiver& operator=(const PysnmpReceiver&) = delete;
  bool Start(int port, const std::string& trapEngine);
  void Stop();
  // Waits up to timeoutMs for a log line ("NOTIFY NAME|OID = VALUE|...", numeric
  // identifiers) that holds needle; that line, or empty.
  std::string WaitForLine(const std::string& needle, int timeoutMs = 5000) const;
  std::string Log() const;

 private:
  std::string FDir;
  Background FProcess;
};

// A notification for pysnmp's sender: Kind "trap" or "inform", Version "1",
// "2c" (community "meadow") or "3" (as User).
struct Notification {
  std::string Kind, Version, User;
};
// pysnmp's sender: the notifications, one after the other, to 127.0.0.1:port,
// each carrying coldStart and sysName.0 = "pysnmp says hello", from the engine
// 80 00 4f b8 05 "kelvastsnd". Out has a line for each: "sent" (an inform:
// acknowledged) or "error: ..."; Exit is 0 when all were sent.
Run PysnmpSend(int port, const std::vector<Notification>& notifications);

// Erlang/OTP's agent on 127.0.0.1:port, started before the first test and
// stopped after the last (see tests/erlang-agent). Besides the system group it
// serves the tables of SNMP-VIEW-BASED-ACM-MIB, SNMP-COMMUNITY-MIB and
// SNMP-USER-BASED-SM-MIB, whose modules are in ErlangMibDir().
class ErlangAgent : public ::testing::Environment {
 public:
  explicit ErlangAgent(int port) : FPort(port) {}
  void SetUp() override;
  void TearDown() override;

 private:
  int FPort;
  std::string FDir;
};
// The directory of the MIB modules Erlang/OTP's snmp application comes with.
std::string ErlangMibDir();

}  // namespace Peers
