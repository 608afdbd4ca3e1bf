/*
 * Runs other programs for the tests and collects what they write to files. A one-shot program goes
 * through Execute, which waits for its end; a long-lived one goes through Background, which keeps
 * the pid until it has reaped the child. Readiness and output are noticed by rereading files about
 * every 20 ms until a deadline. The two pysnmp classes own a Background and a temporary directory,
 * while the Erlang agent is started and stopped by separate runs of one script.
 */
#include "peer_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "agent_fixture.h"

#ifndef KELVAST_SOURCE_DIR
#error "KELVAST_SOURCE_DIR must name the source tree"
#endif

extern char** environ;

namespace Peers {

namespace {

// The test environments are created during static initialisation, when these strings may not exist
// yet, so the constructors only store the port and SetUp does the rest.
const std::string kPysnmpPeer = std::string(KELVAST_SOURCE_DIR) + "/tests/pysnmp_peer.py";
const std::string kErlangAgent = std::string(KELVAST_SOURCE_DIR) + "/tests/erlang-agent";
// pysnmp is Debian's, for the system's interpreter (not the first on PATH).
const std::string kPython = "/usr/bin/python3";

using TestAgent::ReadFile;

// Returns false without sleeping once the deadline has passed. Callers use it as the condition of
// a do-while, so they look at least once even with a timeout of 0.
bool Sleep(std::chrono::steady_clock::time_point deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

// Starts argv with standard output and error going to the two files.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Not truncated here: Background passes one log for both streams, and opening it for standard
  // output has already emptied it.
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> env;
  // 13 is the length of the prefix, so a variable is dropped whatever follows it; settings of the
  // user's shell cannot change a test.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KELVAST_SNMP_", 13) != 0) env.push_back(*e);
  env.push_back(nullptr);
  // posix_spawnp takes non-const char pointers, hence the copy. The pointers are gathered once
  // words is complete, and words must outlive the call.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

}  // namespace

// An empty needle is found in any text, so WaitForText(path, "", 0) reads the file once and
// returns what it holds.
std::string WaitForText(const std::string& path, const std::string& needle, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    const std::string text = ReadFile(path);
    if (text.find(needle) != std::string::npos) return text;
  } while (Sleep(deadline));
  return {};
}

Run Execute(const std::vector<std::string>& argv) {
  // One directory serves all calls in the process, so calls must not overlap: each reuses the same
  // two file names.
  static const std::string dir = TestAgent::MakeTempDir();
  Run run;
  const pid_t pid = Spawn(argv, dir + "/out", dir + "/err.new");
  if (pid > 0) {
    int status = 0;
    // A program ended by a signal has no exit status and leaves Exit at -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Exit = WEXITSTATUS(status);
  }
  run.Out = ReadFile(dir + "/out");
  run.Err = ReadFile(dir + "/err.new");
  // Standard error is opened for appending, so without this the next run would also report this
  // run's errors.
  unlink((dir + "/err.new").c_str());
  return run;
}

bool Background::Start(const std::vector<std::string>& argv, const std::string& log,
                       const std::string& readyFile, int timeoutMs) {
  Stop();
  // A ready file left from an earlier start would be taken for this one's.
  unlink(readyFile.c_str());
  FPid = Spawn(argv, log, log);
  if (FPid <= 0) return false;
  if (readyFile.empty()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (!ReadFile(readyFile).empty()) return true;
    // Notices a program that ended before it was ready, instead of waiting out the timeout. It is
    // reaped here, so the pid must be forgotten: Stop could otherwise signal an unrelated process.
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
      FPid = -1;
      return false;
    }
  } while (Sleep(deadline));
  Stop();
  return false;
}

void Background::Stop() {
  // Also keeps kill from getting 0 or -1, which address a whole process group or every process it
  // may signal.
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (waitpid(FPid, nullptr, WNOHANG) != FPid) {
    if (!Sleep(deadline)) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
      break;
    }
  }
  FPid = -1;
}

void PysnmpAgent::SetUp() {
  FDir = TestAgent::MakeTempDir();
  ASSERT_FALSE(FDir.empty());
  // Many users' keys are set up before it listens: seconds on a busy machine.
  ASSERT_TRUE(
      FProcess.Start({kPython, kPysnmpPeer, "agent", std::to_string(FPort), FDir + "/ready"},
                     FDir + "/log", FDir + "/ready", 60000))
      << "pysnmp's agent did not start: " << ReadFile(FDir + "/log");
}

// The process goes first, since its log and ready file are in the directory.
void PysnmpAgent::TearDown() {
  FProcess.Stop();
  TestAgent::RemoveTree(FDir);
}

bool PysnmpReceiver::Start(int port, const std::string& trapEngine) {
  Stop();
  FDir = TestAgent::MakeTempDir();
  if (FDir.empty()) return false;
  const bool ok = FProcess.Start({kPython, kPysnmpPeer, "receive", std::to_string(port),
                                  FDir + "/ready", FDir + "/notifications", trapEngine},
                                 FDir + "/log", FDir + "/ready", 60000);
  if (!ok) ADD_FAILURE() << "pysnmp's receiver did not start: " << ReadFile(FDir + "/log");
  return ok;
}

void PysnmpReceiver::Stop() {
  FProcess.Stop();
  TestAgent::RemoveTree(FDir);
  // Makes Log return an empty string until the next Start.
  FDir.clear();
}

std::string PysnmpReceiver::Log() const {
  return FDir.empty() ? std::string() : ReadFile(FDir + "/notifications");
}

// Rereads the whole log each round, so a line written before the call is found too, and the
// earliest match wins.
std::string PysnmpReceiver::WaitForLine(const std::string& needle, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);)
      if (line.find(needle) != std::string::npos) return line;
  } while (Sleep(deadline));
  return {};
}

Run PysnmpSend(int port, const std::vector<Notification>& notifications) {
  std::vector<std::string> argv = {kPython, kPysnmpPeer, "send", std::to_string(port)};
  // A version-3 trap becomes "trap:3:md5-3des"; with no user the last part is empty, as in
  // "inform:2c:".
  for (const Notification& n : notifications)
    argv.push_back(n.Kind + ":" + n.Version + ":" + n.User);
  return Execute(argv);
}

void ErlangAgent::SetUp() {
  FDir = TestAgent::MakeTempDir();
  ASSERT_FALSE(FDir.empty());
  const Run started = Execute({kErlangAgent, "start", FDir, std::to_string(FPort)});
  ASSERT_EQ(started.Exit, 0) << "Erlang's agent did not start: " << started.Err;
}

void ErlangAgent::TearDown() {
  // No pid is kept here; the directory given to "start" is what tells "stop" which agent is meant.
  Execute({kErlangAgent, "stop", FDir});
  TestAgent::RemoveTree(FDir);
}

std::string ErlangMibDir() {
  // Asked once per process, as starting erl is slow. The format "~s" prints no newline, so the
  // path can be appended to directly.
  static const std::string dir = [] {
    Run r =
        Execute({"erl", "-noshell", "-eval", "io:format(\"~s\", [code:lib_dir(snmp)]), halt()."});
    return r.Out + "/mibs";
  }();
  return dir;
}

}  // namespace Peers
