/*
 * Runs the daemons the tests talk to by handing shell commands to scripts/agent, one temporary
 * directory for each daemon. AgentEnvironment and TrapReceiver follow the same path: make the
 * directory, pass it quoted to the script, later stop the daemon and delete the tree. A non-empty
 * FDir is the only record that there is something to stop, so it is set before the script runs and
 * cleared last. Two helpers skip the script and send requests themselves, one as a raw datagram
 * and one through the asynchronous requester.
 */
#include "agent_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#ifndef KELVAST_SOURCE_DIR
#error "KELVAST_SOURCE_DIR must name the source tree"
#endif

namespace TestAgent {

// The access line grants the read view only, at level priv and for an exact context match; write
// and notify get none. The proxy line repeats a request made in the context as version 2c with
// Community, so the agent answers it from its own default context.
std::string ContextConfig(const std::string& agentAddress) {
  std::string config = "createUser ";
  config += ContextUser;
  config += " SHA \"" + PairAuthPassword + "\" AES \"" + PairPrivPassword + "\"\n";
  config += "group contextgroup usm " + ContextUser + "\n";
  config += "view contextview included .1.3.6.1.2.1.1\n";
  config += "access contextgroup " + ContextName + " usm priv exact contextview none none\n";
  config += "proxy -Cn " + ContextName + " -v 2c -c " + Community + " " + agentAddress;
  config += " .1.3.6.1.2.1.1\n";
  return config;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Ask(const std::string& datagram) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return {};
  timeval tv{2, 0};
  // Without this limit recv would block forever when the agent drops the datagram.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(161);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&agent),
             sizeof agent) == static_cast<ssize_t>(datagram.size())) {
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) answer.assign(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// The arguments reach the shell as they are, so that they can hold several words; callers must
// Quote each path or address.
bool RunScript(const std::string& args) {
  const std::string cmd =
      "MIBS= " + Quote(std::string(KELVAST_SOURCE_DIR) + "/scripts/agent") + " " + args + " >&2";
  const int rc = std::system(cmd.c_str());
  return rc == 0;
}

std::string MakeTempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kelvast-agent-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
  if (mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

void RemoveTree(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace TestAgent

using TestAgent::Quote;

AgentEnvironment::AgentEnvironment(std::string addresses, std::string extraConfig)
    : FAddresses(std::move(addresses)), FExtraConfig(std::move(extraConfig)) {}

void AgentEnvironment::SetUp() {
  FDir = TestAgent::MakeTempDir();
  ASSERT_FALSE(FDir.empty()) << "no temporary directory for the agent";
  // The stream closes at the end of this block, so the file is complete before the script starts.
  if (!FExtraConfig.empty()) {
    std::ofstream extra(FDir + "/extra.conf", std::ios::binary);
    extra << FExtraConfig;
    ASSERT_TRUE(extra.good()) << "cannot write the agent's extra configuration";
  }
  std::string args = "start " + Quote(FDir);
  if (!FAddresses.empty()) args.append(" ").append(Quote(FAddresses));
  ASSERT_TRUE(TestAgent::RunScript(args)) << "the test agent (snmpd) did not start";
}

void AgentEnvironment::TearDown() {
  if (FDir.empty()) return;
  TestAgent::RunScript("stop " + Quote(FDir));
  TestAgent::RemoveTree(FDir);
  FDir.clear();
}

TrapReceiver::~TrapReceiver() {
  Stop();
}

bool TrapReceiver::Start(const std::string& address) {
  Stop();
  FDir = TestAgent::MakeTempDir();
  if (FDir.empty()) return false;
  std::string args = "trap-start " + Quote(FDir);
  if (!address.empty()) args.append(" ").append(Quote(address));
  // After a failed start FDir stays set, so Stop still cleans up.
  return TestAgent::RunScript(args);
}

void TrapReceiver::Stop() {
  if (FDir.empty()) return;
  TestAgent::RunScript("trap-stop " + Quote(FDir));
  TestAgent::RemoveTree(FDir);
  FDir.clear();
}

std::string TrapReceiver::Log() const {
  if (FDir.empty()) return {};
  return TestAgent::ReadFile(FDir + "/trap.log");
}

// Rereads the whole log every 20 ms and gives the first match since Start, so the same needle
// finds the same line again. The deadline is tested after a scan, so a timeout of 0 still looks
// once.
std::string TrapReceiver::WaitForLine(const std::string& needle, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::istringstream log(Log());
    std::string line;
    while (std::getline(log, line))
      if (line.find(needle) != std::string::npos) return line;
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace TestAgent {

AsyncAnswer AskOnceAsync(kelvast::TSNMPAsync& engine, int port, const kelvast::TV3User& user,
                         const std::string& oid) {
  using namespace kelvast;
  const std::vector<std::string> oids = {oid};
  AsyncAnswer answer;
  bool given = false;
  EXPECT_TRUE(engine.Run(
      [&](TAsyncRequest& r) {
        // Returning false ends the supply of requests after the first.
        if (given) return false;
        given = true;
        EXPECT_TRUE(ResolveUDPAddress("127.0.0.1", static_cast<uint16_t>(port), r.Target));
        r.Version = SnmpVersion::V3;
        r.User = &user;
        r.Oids = &oids;
        return true;
      },
      [&](const TAsyncRequest&, const TAsyncResult& result) {
        answer.Status = result.Status;
        if (result.Reply) answer.Value = result.Reply->FindValue(oid);
      }));
  return answer;
}

}  // namespace TestAgent
