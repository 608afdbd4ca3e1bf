// A private net-snmp agent (and, on request, a trap receiver) for tests that talk
// to a real SNMP peer. The daemons are started through scripts/agent with a
// generated configuration in a temporary directory and stopped at the end.
//
// Test binaries that use them run inside their own network namespace
// (tests/netns-run), so the agent can own UDP port 161 on 127.0.0.1 and [::1].
//
// Use in a test file:
//   static ::testing::Environment* const agentEnv =
//       ::testing::AddGlobalTestEnvironment(new AgentEnvironment);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "snmp/snmpasync.h"

// What the test agent is configured with.
namespace TestAgent {
inline const std::string Community = "meadow";        // read
inline const std::string WriteCommunity = "pasture";  // read and write
inline const std::string SysDescr = "Kelvast test agent";
inline const std::string SysDescrOid = "1.3.6.1.2.1.1.1.0";
inline const std::string SysContactOid = "1.3.6.1.2.1.1.4.0";   // writable
inline const std::string SysLocationOid = "1.3.6.1.2.1.1.6.0";  // writable
// net-snmp's engine ID for the text "kelvasttest": enterprise 8072 with the
// high bit set, format 4 (text), then the text.
inline const std::string EngineID = std::string("\x80\x00\x1f\x88\x04", 5) + "kelvasttest";
inline const std::string Md5User = "md5user";  // authNoPriv, MD5
inline const std::string Md5Password = "kelvast-md5-pass";
inline const std::string ShaUser = "shauser";  // authNoPriv, SHA-1
inline const std::string ShaPassword = "kelvast-sha-pass";
inline const std::string PlainUser = "plainuser";  // noAuthNoPriv
// One user for every pair of authentication protocol (md5, sha, sha224, sha256,
// sha384, sha512) and privacy protocol (none, des, aes, aes192, aes256), named
// "AUTH-PRIV" (sha256-aes256), each with these two passwords.
inline const std::string PairAuthPassword = "kelvast-auth-pass";
inline const std::string PairPrivPassword = "kelvast-priv-pass";
// Some of those users: every authentication and privacy protocol at least once,
// with the names net-snmp's options (and ours) take.
struct Pair {
  std::string name, auth, priv;  // priv empty: authNoPriv
};
inline const Pair Pairs[] = {
    {"md5-des", "MD5", "DES"},
    {"sha-aes", "SHA", "AES"},
    {"sha224-aes192", "SHA-224", "AES-192"},
    {"sha256-aes256", "SHA-256", "AES-256"},
    {"sha384-des", "SHA-384", "DES"},
    {"sha512-aes256", "SHA-512", "AES-256"},
    {"md5-aes256", "MD5", "AES-256"},
    {"sha256-none", "SHA-256", ""},
};

// A user limited to one context: ContextUser (SHA and AES, with the pair
// passwords above) reads the system group in context ContextName and nothing
// elsewhere. ContextConfig gives the lines of snmpd.conf (AgentEnvironment's
// extraConfig) for it and for the context, which the agent serves through a
// proxy to itself at the address it listens on (an IPv4 address).
inline const std::string ContextUser = "opsuser";
inline const std::string ContextName = "ops";
std::string ContextConfig(const std::string& agentAddress);

// Quotes a word for the shell.
std::string Quote(const std::string& s);
// Runs scripts/agent with the given arguments; true when it exits with 0.
bool RunScript(const std::string& args);
// A new empty directory under the system's temporary directory.
std::string MakeTempDir();
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Removes a directory tree.
void RemoveTree(const std::string& dir);
// Sends one datagram to the agent on 127.0.0.1:161 and gives its answer (empty
// when none comes within 2 s): for peers in front of the agent that pass
// requests on.
std::string Ask(const std::string& datagram);

// One version-3 GET of one object to 127.0.0.1:port through the asynchronous
// requester: how it ended and the object's value in the reply.
struct AsyncAnswer {
  kelvast::TAsyncStatus Status = kelvast::TAsyncStatus::TimedOut;
  std::string Value;
};
AsyncAnswer AskOnceAsync(kelvast::TSNMPAsync& engine, int port, const kelvast::TV3User& user,
                         const std::string& oid);
}  // namespace TestAgent

// Starts snmpd before the first test and stops it after the last one.
class AgentEnvironment : public ::testing::Environment {
 public:
  // addresses: snmpd's listening list; empty for 127.0.0.1:161 and [::1]:161.
  // extraConfig: lines added to the agent's snmpd.conf (odd users, views).
  explicit AgentEnvironment(std::string addresses = {}, std::string extraConfig = {});
  void SetUp() override;
  void TearDown() override;
  // The agent's directory (configuration, log, persistent state).
  const std::string& Dir() const { return FDir; }

 private:
  std::string FAddresses;
  std::string FExtraConfig;
  std::string FDir;
};

// A snmptrapd that accepts community "meadow" and logs one line per trap (see
// scripts/agent for the line format). Stopped by Stop or the destructor.
class TrapReceiver {
 public:
  TrapReceiver() = default;
  ~TrapReceiver();
  TrapReceiver(const TrapReceiver&) = delete;
  TrapReceiver& operator=(const TrapReceiver&) = delete;

  // address: snmptrapd's listening address; empty for udp:127.0.0.1:162.
  bool Start(const std::string& address = {});
  void Stop();
  // The whole log so far.
  std::string Log() const;
  // Waits up to timeoutMs for a log line that contains needle; returns that line,
  // or empty when none came.
  std::string WaitForLine(const std::string& needle, int timeoutMs = 5000) const;

 private:
  std::string FDir;
};
