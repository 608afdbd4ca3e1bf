// kelvast-snmp scan and poll as users run them: the built program as a
// subprocess against the many-agent responder (on port 1161 here) and against
// two real snmpd on 127.2.0.1 and 127.2.0.2; and the target lists on their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "cli/manyagents.h"
#include "cli/targets.h"
#include "mass_agents.h"

using namespace kelvast;

namespace {

::testing::Environment* const firstAgent =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment("udp:127.2.0.1:161"));
::testing::Environment* const secondAgent =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment("udp:127.2.0.2:161"));

constexpr uint32_t kBase = 0x7F010000u;
const std::string kPort = "1161";

// Exit stays -1 when the program was ended by a signal instead of exiting. It is 127 when the
// program could not be started at all.
struct CliRun {
  int Exit = -1;
  std::string Out, Err;
};

// Reads from the descriptor's present position until end of file or an error, so a file that was
// just written has to be rewound first.
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs a program; its standard output and error go to files (or, with
// errOnTerminal, standard error to a pseudo-terminal). With signalNumber, the
// program gets that signal signalAfterMs after its start.
CliRun RunProgram(std::vector<std::string> args, bool errOnTerminal = false, int signalNumber = 0,
                  int signalAfterMs = 0) {
  // mkstemp writes the final name over the XXXXXX, so these must be writable arrays, and the same
  // arrays later name the files to unlink. Files, unlike pipes, cannot fill up and block the
  // program while the parent does nothing but wait for it.
  char outPath[] = "/tmp/kelvast-scan-out-XXXXXX";
  char errPath[] = "/tmp/kelvast-scan-err-XXXXXX";
  const int out = mkstemp(outPath), err = mkstemp(errPath);
  int master = -1;
  std::string slaveName;
  if (errOnTerminal) {
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    // grantpt and unlockpt have to come before the child opens the other end by its name.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    // ptsname returns a pointer to a buffer that a later call may overwrite, so the name is
    // copied, and before the fork, so that the child has it too.
    slaveName = ptsname(master);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    if (errOnTerminal) {
      const int slave = open(slaveName.c_str(), O_RDWR);
      dup2(slave, STDERR_FILENO);
    } else {
      dup2(err, STDERR_FILENO);
    }
    // The pointers refer to the strings in args, which stay alive until execv replaces the
    // process. execv wants a null pointer at the end and does not search PATH, so args[0] must be
    // the path of the program.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit, not exit: the child is a copy of the test process and must not run its exit handlers
    // or flush its buffered output a second time.
    _exit(127);
  }
  CliRun run;
  std::string terminal;
  if (errOnTerminal) {
    // Read the terminal while the program runs, so that it never blocks on it.
    for (;;) {
      // The 50 ms limit makes the loop come round to waitpid even when the program writes nothing.
      // With WNOHANG, waitpid returns 0 while the program still runs, and its pid once it has
      // ended.
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) terminal.append(buffer, static_cast<size_t>(n));
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // What the program wrote last is still in the terminal.
        for (;;) {
          // Ends after 100 ms without output, or when read fails or finds nothing more, as it can
          // once the program's end of the terminal is closed.
          pollfd q{master, POLLIN, 0};
          char buffer[4096];
          if (poll(&q, 1, 100) <= 0) break;
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n <= 0) break;
          terminal.append(buffer, static_cast<size_t>(n));
        }
        break;
      }
    }
    close(master);
  } else {
    // The signal is sent on this path only; with errOnTerminal, signalNumber has no effect. The
    // delay counts from the fork, so it includes the time the program needs to start.
    if (signalNumber != 0) {
      usleep(static_cast<useconds_t>(signalAfterMs) * 1000);
      kill(pid, signalNumber);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The child's standard output and error share their file offset with these descriptors, so after
  // the run the offset stands at the end of what was written. Without the rewind Drain would
  // return nothing.
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  run.Out = Drain(out);
  // With a terminal the error file stays empty, as the child never wrote to it; the text was
  // collected in the loop above.
  run.Err = errOnTerminal ? terminal : Drain(err);
  close(out);
  close(err);
  unlink(outPath);
  unlink(errPath);
  return run;
}

// Runs the command-line program with these arguments. args is a copy, so putting the program's
// path in front leaves the caller's list as it was, which UsageErrors relies on to show the
// arguments afterwards.
CliRun Cli(std::vector<std::string> args, bool errOnTerminal = false) {
  args.insert(args.begin(), KELVAST_CLI_PATH);
  return RunProgram(args, errOnTerminal);
}

// As Cli, but sends the signal afterMs milliseconds after the start. Exit is then still the
// program's own code if it handles the signal and exits, and -1 if the signal kills it.
CliRun CliSignalled(std::vector<std::string> args, int signalNumber, int afterMs) {
  args.insert(args.begin(), KELVAST_CLI_PATH);
  return RunProgram(args, false, signalNumber, afterMs);
}

// The responder on port 1161 with these switches, stopped by the destructor.
class Responder {
 public:
  // Starts the responder and returns once it has written "ready" to its standard output, or has
  // ended without doing so. Tests must check Ready() before they send anything, since a failed
  // start is not reported in another way.
  explicit Responder(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KELVAST_RESPONDER_PATH, "--port", kPort};
    all.insert(all.end(), args.begin(), args.end());
    int fds[2];
    // FPid is still -1 here, so the destructor finds nothing to stop and Ready() is false.
    if (pipe(fds) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(fds[0]);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The parent must give up its copy of the write end. Otherwise the read below would never see
    // end of file if the responder died before writing, and the test would hang.
    close(fds[1]);
    // The buffer is zeroed and longer than the six bytes read, so the text is terminated when it
    // is made into a string. Fewer than six bytes count as not ready.
    char line[8] = {};
    FReady = read(fds[0], line, 6) == 6 && std::string(line) == "ready\n";
    close(fds[0]);
  }
  ~Responder() {
    // A pid of -1 must not reach kill, where it means every process that this one may signal.
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    // Waits for the end of the process, not just for the signal to be sent, so that port 1161 is
    // free again when the next test starts its own responder.
    waitpid(FPid, nullptr, 0);
  }
  bool Ready() const { return FReady; }

 private:
  pid_t FPid = -1;
  bool FReady = false;
};

// Splits text into lines and leaves out the empty ones, so the counts in the tests are of lines
// with content.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The number after a word in the totals line ("answered 12").
long Total(const std::string& err, const std::string& name) {
  // Gives -1 when the word with a number is not there, which tests use to tell a missing total
  // from a total of 0. The first match counts, and name goes into the pattern as it is, so it must
  // not hold characters special to a regular expression.
  std::smatch m;
  if (!std::regex_search(err, m, std::regex(name + " (\\d+)"))) return -1;
  return std::stol(m[1]);
}

}  // namespace

TEST(ScanTargets, TextsGiveTheirAddresses) {
  struct Case {
    const char* Text;
    uint64_t Size;
    const char* First;
    const char* Last;
  };
  const Case cases[] = {
      {"192.0.2.7", 1, "192.0.2.7", "192.0.2.7"},
      {"10.0.0.1-200", 200, "10.0.0.1", "10.0.0.200"},
      {"10.0.0.250-10.0.1.5", 12, "10.0.0.250", "10.0.1.5"},
      {"192.0.2.0/24", 256, "192.0.2.0", "192.0.2.255"},
      {"192.0.2.77/24", 256, "192.0.2.0", "192.0.2.255"},  // the block that holds it
      {"192.0.2.9/32", 1, "192.0.2.9", "192.0.2.9"},
      {"0.0.0.0/0", 1ull << 32, "0.0.0.0", "255.255.255.255"},
      {"localhost", 1, "127.0.0.1", "127.0.0.1"},
      {"::1", 1, "::1", "::1"},
  };
  for (const Case& c : cases) {
    cli::TargetList list;
    std::string error;
    ASSERT_TRUE(list.Add(c.Text, error)) << c.Text << ": " << error;
    EXPECT_EQ(list.Size(), c.Size) << c.Text;
    EXPECT_EQ(list.At(0, 161).Text(), c.First) << c.Text;
    EXPECT_EQ(list.At(list.Size() - 1, 161).Text(), c.Last) << c.Text;
    // None of these texts names a port, so the address takes the one passed to At.
    EXPECT_EQ(list.At(0, 161).Port(), 161);
  }
  // In turn: a range that runs backwards, a last number above 255, a prefix above 32, too few
  // numbers in a block and in a range's end, a name that cannot resolve (.invalid is reserved for
  // that), and an empty text. Each must also leave an error text.
  for (const char* bad : {"10.0.0.5-3", "10.0.0.1-256", "10.0.0.0/33", "10.0.0/8",
                          "10.0.0.1-10.0.0", "no-such-host.invalid", ""}) {
    cli::TargetList list;
    std::string error;
    EXPECT_FALSE(list.Add(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Finish: ports given to what has none, duplicates merged, what no agent
// answers from left out, each counted.
TEST(ScanTargets, MergedAndSkippedWithTheirCounts) {
  struct Case {
    std::vector<std::string> Texts;
    uint64_t Size, Duplicates, Skipped;
    std::string First, Last;  // "ADDRESS:PORT"
  };
  const Case cases[] = {
      {{"10.0.0.0/24", "10.0.0.5", "10.0.0.250-10.0.1.3"},
       260,
       7,
       0,
       "10.0.0.0:161",
       "10.0.1.3:161"},
      {{"10.0.0.1:1161", "10.0.0.1", "udp:10.0.0.1:161"}, 2, 1, 0, "10.0.0.1:161", "10.0.0.1:1161"},
      {{"0.0.0.0/7"}, 16777216, 0, 16777216, "1.0.0.0:161", "1.255.255.255:161"},
      {{"223.255.255.254-224.0.0.1", "240.0.0.0/4"},
       2,
       0,
       268435458,
       "223.255.255.254:161",
       "223.255.255.255:161"},
      {{"0.0.0.0/0"}, 3741319168u, 0, 553648128, "1.0.0.0:161", "223.255.255.255:161"},
      {{"::1", "[::1]:161", "[::1]:162", "localhost"}, 3, 1, 0, "127.0.0.1:161", "::1:162"},
  };
  for (const Case& c : cases) {
    cli::TargetList list;
    std::string error;
    for (const std::string& text : c.Texts) ASSERT_TRUE(list.Add(text, error)) << text << error;
    list.Finish(161);
    EXPECT_EQ(list.Size(), c.Size) << c.Texts[0];
    EXPECT_EQ(list.Duplicates(), c.Duplicates) << c.Texts[0];
    EXPECT_EQ(list.Skipped(), c.Skipped) << c.Texts[0];
    // Joins address and port without brackets, so an IPv6 target reads "::1:162" here, while
    // --dry-run prints "[::1]:162".
    const auto shown = [&](uint64_t i) {
      const TUDPAddress a = list.At(i, 161);
      return a.Text() + ":" + std::to_string(a.Port());
    };
    EXPECT_EQ(shown(0), c.First) << c.Texts[0];
    EXPECT_EQ(shown(list.Size() - 1), c.Last) << c.Texts[0];
  }
}

// The requests in flight: what the rate keeps in flight through every try.
TEST(ScanTargets, WindowFromRateAndTimeout) {
  struct Case {
    size_t Window;
    double Rate;
    int32_t TimeoutMs, Retries;
    size_t Expected;
  };
  // A Window of 0 means none was given, and there is one more try than Retries. Rate times timeout
  // times tries gives 100 x 1 s x 6 = 600, expected as 601, and 1 x 0.1 s x 1 = 0.1, expected as
  // 2. At 1e6 a second the product is 2000000, so the limit of 65536 applies.
  const Case cases[] = {
      {300, 100, 1000, 5, 300},  // given
      {0, 0, 1000, 1, 65536},    // no limit on the rate
      {0, 100, 1000, 5, 601},    // 100/s through six tries of a second
      {0, 1, 100, 0, 2},         //
      {0, 1e6, 1000, 1, 65536},  // at most 65536
  };
  for (const Case& c : cases) {
    cli::ManyOptions o;
    o.Window = c.Window;
    o.Rate = c.Rate;
    o.TimeoutMs = c.TimeoutMs;
    o.Retries = c.Retries;
    EXPECT_EQ(cli::WindowFor(o), c.Expected) << c.Rate;
  }
}

TEST(ScanTargets, FileWithCommentsAndSeveralPerLine) {
  char path[] = "/tmp/kelvast-targets-XXXXXX";
  const int fd = mkstemp(path);
  // A # starts a comment at the start of a line or after targets, and blank lines count for
  // nothing. The five targets are .1, .2 and .8 to .10, so index 2 is the first of the range.
  const std::string text = "# lab\n127.1.0.1 127.1.0.2  # two\n\n127.1.0.8-10\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  cli::TargetList list;
  std::string error;
  ASSERT_TRUE(list.AddFile(path, error)) << error;
  EXPECT_EQ(list.Size(), 5u);
  EXPECT_EQ(list.At(2, 161).Text(), "127.1.0.8");
  // The temporary stream replaces the file's contents and is closed at the end of this statement,
  // so the text is on file before AddFile reads it. The good first line makes sure that the error
  // names the line at fault and not just the first.
  std::ofstream(path) << "127.1.0.1\nbad-one.invalid\n";
  EXPECT_FALSE(list.AddFile(path, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  unlink(path);
}

TEST(ScanCli, EveryExistingAgentOnceWithTheCommunityThatWorks) {
  Responder responder({"--exist", "250"});
  ASSERT_TRUE(responder.Ready());
  // 127.1.0.0/20: 4096 targets, each asked with two communities.
  const CliRun run = Cli({"scan", "-v", "2c", "-p", kPort, "-c", "wrong", "-c", "meadow", "-t", "1",
                          "-r", "1", "--rate", "unlimited", "127.1.0.0/20"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  std::set<std::string> expected;
  // MassAgents::Exists gets the same 250 as the responder's --exist switch, so the test can work
  // out for itself which of the 4096 addresses answer.
  for (uint32_t i = 0; i < 4096; ++i)
    if (MassAgents::Exists(kBase + i, 250)) expected.insert(MassAgents::DottedQuad(kBase + i));
  std::set<std::string> found;
  // The first group is the address the program printed, the second the one the agent put into its
  // own sysDescr. They differ if an answer was matched to the wrong target.
  const std::regex line(
      "(\\S+) \\[meadow\\] iso\\.3\\.6\\.1\\.2\\.1\\.1\\.1\\.0 = STRING: "
      "\"Kelvast mass agent (\\S+)\"");
  for (const std::string& l : Lines(run.Out)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_EQ(m[1], m[2]) << "answer attributed to another agent: " << l;
    EXPECT_TRUE(found.insert(m[1]).second) << "twice: " << l;
  }
  EXPECT_EQ(found, expected);
  EXPECT_NE(run.Err.find("4096 targets: "), std::string::npos) << run.Err;
  EXPECT_EQ(Total(run.Err, "answered"), static_cast<long>(expected.size()));
  // Requests are counted here, not tries: 4096 targets times two communities make 8192 requests.
  // Each existing agent answers one of them, the one with "meadow"; the rest time out.
  EXPECT_EQ(Total(run.Err, "timed out"), static_cast<long>(2 * 4096 - expected.size()));
  EXPECT_EQ(Total(run.Err, "refused"), 0);
  EXPECT_EQ(Total(run.Err, "dropped as from a wrong address"), 0);
  // Off when standard error is no terminal.
  EXPECT_EQ(run.Err.find("done,"), std::string::npos);
}

TEST(ScanCli, ClosedHostsAndWrongSendersInTheTotals) {
  Responder responder({"--closed", "127.1.255.0/24", "--wrong", "100"});
  ASSERT_TRUE(responder.Ready());
  uint32_t wrong = 0;
  for (uint32_t i = 0xFE00; i < 0xFF00; ++i)
    wrong += MassAgents::AnswersFromWrongAddress(kBase + i, 100) ? 1 : 0;
  const CliRun run =
      Cli({"scan", "-p", kPort, "-t", "1", "-r", "1", "--rate", "unlimited", "127.1.254.0/23"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).size(), 256u - wrong);
  EXPECT_EQ(Total(run.Err, "refused"), 256);
  // With -r 1 an agent that answers from a wrong address is asked twice and both answers are
  // dropped, yet it times out once as a request. Refused targets are not asked again, so the
  // messages sent are 512 first tries plus one retry for each wrong sender.
  EXPECT_EQ(Total(run.Err, "dropped as from a wrong address"), static_cast<long>(2 * wrong));
  EXPECT_EQ(Total(run.Err, "timed out"), static_cast<long>(wrong));
  EXPECT_EQ(Total(run.Err, "sent"), static_cast<long>(512 + wrong));

  // Opted in: the wrong senders' answers count and show where they came from.
  const CliRun any =
      Cli({"scan", "-p", kPort, "--any-sender", "--json", "--rate", "unlimited", "127.1.254.0/24"});
  EXPECT_EQ(Lines(any.Out).size(), 256u);
  size_t elsewhere = 0;
  for (const std::string& l : Lines(any.Out)) {
    EXPECT_EQ(l.front(), '{');
    EXPECT_EQ(l.back(), '}');
    // The number of answers that name a 127.3.254.x sender must equal that of the wrong senders,
    // so answers from the right address do not carry one.
    if (l.find("\"from\": \"127.3.254.") != std::string::npos) ++elsewhere;
  }
  EXPECT_EQ(elsewhere, wrong);
}

// Where the system will not send (no route here, in a namespace with only
// loopback; a broadcast address without leave to broadcast), that is each
// target's answer at once: counted as unreachable, never sent or retried.
TEST(ScanCli, TargetsTheSystemWillNotSendToAreUnreachable) {
  struct Case {
    const char* Target;
    long Targets;
  };
  for (const Case& c : {Case{"10.9.0.0/22", 1024}, Case{"127.255.255.255", 1}}) {
    const CliRun run = Cli({"scan", "-p", kPort, "-t", "2", "-r", "3", c.Target});
    EXPECT_EQ(run.Exit, 1) << run.Err;
    EXPECT_EQ(Lines(run.Out).size(), 0u);
    EXPECT_EQ(Total(run.Err, "unreachable"), c.Targets) << run.Err;
    EXPECT_EQ(Total(run.Err, "sent"), 0) << run.Err;
    EXPECT_EQ(Total(run.Err, "timed out"), 0) << run.Err;
    // -1 means that the totals have no "not sent" entry at all; these targets are to appear under
    // "unreachable" instead.
    EXPECT_EQ(Total(run.Err, "not sent"), -1) << run.Err;
  }
}

TEST(ScanCli, JsonLinesOfGivenObjects) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  const CliRun run =
      Cli({"scan", "-p", kPort, "--json", "127.1.0.1-3", "sysName.0", ".1.3.6.1.2.1.1.3.0"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  std::vector<std::string> lines = Lines(run.Out);
  // Answers arrive in any order, so the lines are sorted before one is compared by its index.
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 3u) << run.Out;
  // The bindings keep the order in which the objects were given, with sysName.0 turned into its
  // number. "hex" holds the bytes of the value: 16777472 is 0x01000100, so $01 $00 $01 $00.
  EXPECT_EQ(lines[0],
            "{\"address\": \"127.1.0.1\", \"port\": 1161, \"community\": \"meadow\", \"bindings\": "
            "[{\"oid\": \"1.3.6.1.2.1.1.5.0\", \"type\": \"STRING\", \"value\": \"mass-0-1\", "
            "\"hex\": \"$6D $61 $73 $73 $2D $30 $2D $31 \"}, {\"oid\": \"1.3.6.1.2.1.1.3.0\", "
            "\"type\": \"Timeticks\", \"value\": 16777472, \"hex\": \"$01 $00 $01 $00 \"}]}");
}

TEST(ScanCli, PollRoundsWithEveryTargetOnEachRound) {
  Responder responder({"--closed", "127.1.255.0/24"});
  ASSERT_TRUE(responder.Ready());
  const CliRun run = Cli({"poll", "-p", kPort, "-i", "0.2", "--rounds", "3", "-t", "0.5", "-r", "0",
                          "127.1.0.1-2", "127.1.255.9", "1.3.6.1.2.1.1.5.0"});
  EXPECT_EQ(run.Exit, 1) << "a refused target is an unanswered request";
  std::map<std::string, int> count;
  // Lines within a round can come in any order, so they are counted by their text. A line that
  // never came counts as 0 and fails its check below.
  for (const std::string& l : Lines(run.Out)) ++count[l];
  for (int round = 1; round <= 3; ++round) {
    const std::string r = std::to_string(round);
    EXPECT_EQ(count[r + " 127.1.0.1 iso.3.6.1.2.1.1.5.0 = STRING: \"mass-0-1\""], 1) << run.Out;
    EXPECT_EQ(count[r + " 127.1.0.2 iso.3.6.1.2.1.1.5.0 = STRING: \"mass-0-2\""], 1) << run.Out;
    EXPECT_EQ(count[r + " 127.1.255.9 refused"], 1) << run.Out;
  }
  // Three targets in three rounds. Together with the nine lines found above, this rules out any
  // further line.
  EXPECT_EQ(Lines(run.Out).size(), 9u);
  EXPECT_NE(run.Err.find("3 targets, 3 rounds: sent 9, answered 6, timed out 0, refused 3"),
            std::string::npos)
      << run.Err;
}

TEST(ScanCli, ProgressLineOnATerminal) {
  Responder responder({"--exist", "100"});
  ASSERT_TRUE(responder.Ready());
  // Long enough (the silent agents wait for the timeout) for a few progress lines.
  const CliRun run =
      Cli({"scan", "-p", kPort, "-t", "1", "-r", "0", "--rate", "unlimited", "127.1.0.0/22"}, true);
  EXPECT_EQ(run.Exit, 0);
  // The progress text is looked for in pieces, because the numbers in it depend on timing.
  EXPECT_NE(run.Err.find("/1024 done, "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(" answered"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("1024 targets: "), std::string::npos) << run.Err;
}

TEST(ScanCli, UsageErrors) {
  // Each case pairs the arguments with a part of the message expected. No responder is started,
  // since each of these command lines must be refused before anything is asked.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"scan"}, "no target given"},
      {{"poll", "127.1.0.1"}, "no object identifier given"},
      {{"scan", "-i", "1", "127.1.0.1"}, "-i is for poll only"},
      {{"poll", "--rounds", "2", "127.1.0.1", "1.3.6.1.2.1.1.1.0"}, "--rounds needs -i"},
      {{"scan", "10.0.0.9-3"}, "ends before it starts"},
      {{"scan", "127.1.0.1", "1.3.6.1.2.1.1.1.0", "127.1.0.2"}, "the OIDs follow the targets"},
      {{"scan", "-v", "3", "127.1.0.1"}, "needs a user name"},
      {{"scan", "-f", "/nonexistent/targets", "127.1.0.1"}, "cannot read the target file"},
      {{"scan", "--window", "0", "127.1.0.1"}, "not a window"},
      // The values every command line reads alike.
      {{"scan", "-t", "0", "127.1.0.1"}, "not a timeout in seconds"},
      {{"scan", "-r", "101", "127.1.0.1"}, "not a number of retries"},
      {{"scan", "-v", "3", "-u", "u", "-a", "SHA3", "127.1.0.1"},
       "unknown authentication protocol 'SHA3'"},
      {{"scan", "-v", "3", "-u", "u", "-x", "AES-512", "127.1.0.1"}, "unknown privacy protocol"},
      {{"scan", "-v", "3", "-u", "u", "-l", "high", "127.1.0.1"}, "unknown security level"},
      {{"scan", "-v", "3", "-u", "u", "-l", "authNoPriv", "-A", "1234567", "127.1.0.1"},
       "the authentication passphrase is shorter than 8 characters"},
      {{"poll", "-v", "3", "-u", "u", "-l", "authPriv", "-A", "12345678", "-X", "short",
        "127.1.0.1", "1.3.6.1.2.1.1.1.0"},
       "the privacy passphrase is shorter than 8 characters"},
      // 2 x 10^19 does not fit 64 bits: refused, not read as what is left of it.
      {{"poll", "-i", "1", "--rounds", "20000000000000000000", "127.1.0.1", "1.3.6.1.2.1.1.1.0"},
       "not a number of rounds"},
      // Names: a bare word is a host even where a MIB has an object of that
      // name, and so is a dotted name that no MIB knows.
      {{"scan", "127.1.0.1", "system"}, "unknown host: system"},
      {{"poll", "127.1.0.1", "sysNmae.0"},
       "no object identifier given (sysNmae.0: unknown object name sysNmae"},
      // Each bad target by name.
      {{"scan", "1.2.3"}, "not an IPv4 address (four numbers 0 to 255 joined by dots): 1.2.3"},
      {{"scan", "1.2.3.400", "127.1.0.1"}, "not an IPv4 address"},
      {{"scan", "-f", "/tmp", "1.3.6.1.2.1.1.1.0"}, "the target file /tmp is a directory"},
      {{"scan", "-f", "/dev/null", "1.3.6.1.2.1.1.1.0"}, "is not a regular file"},
      {{"scan", "127.1.0.1:0"}, "not a port number (1 to 65535) in the target 127.1.0.1:0"},
      {{"scan", "tcp:127.1.0.1"}, "transport tcp: is not supported"},
      {{"scan", "udp6:127.1.0.0/24"}, "udp6: is for IPv6"},
      {{"scan", "-p", "1161", "127.1.0.0/15"}, "131072 targets, more than a /16 (65536)"},
      {{"scan", "0.0.0.0/0"}, "add --yes-all"},
      {{"scan", "224.0.0.1", "239.1.0.0/16"}, "no target left: 65537 multicast or reserved"},
      {{"scan", "--rate", "0", "127.1.0.1"}, "not a rate (more than 0, or unlimited)"},
      {{"scan", "-Cr5", "127.1.0.1"}, "option -Cr is for bulk, bulkwalk, table and record only"},
      {{"poll", "--count", "2", "127.1.0.1", "1.3.6.1"},
       "option --count is for listen and simulate only"},
      {{"scan", "--bogus", "127.1.0.1"}, "unknown option --bogus"},
  };
  for (const auto& [args, message] : cases) {
    const CliRun run = Cli(args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    // 2 marks a command line that was refused, as against 1, which other tests here expect from a
    // run whose targets did not answer.
    EXPECT_EQ(run.Exit, 2) << shown;
    EXPECT_NE(run.Err.find(message), std::string::npos) << shown << "-> " << run.Err;
    // One line, as every command gives, not the whole help.
    EXPECT_EQ(Lines(run.Err).size(), 1u) << shown << "-> " << run.Err;
    EXPECT_TRUE(run.Out.empty()) << shown;
  }
}

// Targets as every command takes them (HOST:PORT, udp:, brackets), merged
// when given twice; what no agent answers from is left out and counted.
TEST(ScanCli, TargetsWithPortsMergedAndSkipped) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  const CliRun run = Cli({"scan", "-t", "1", "-r", "0", "127.1.0.1:" + kPort,
                          "udp:127.1.0.2:" + kPort, "127.1.0.1-2:" + kPort, "224.0.0.1"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  std::vector<std::string> lines = Lines(run.Out);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  // rfind with position 0 can match at the start only, so this checks how the line begins.
  EXPECT_EQ(lines[0].rfind("127.1.0.1 [meadow] ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("127.1.0.2 [meadow] ", 0), 0u) << lines[1];
  EXPECT_NE(run.Err.find("targets: 2 given more than once, merged; 1 multicast or reserved"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("2 targets: sent 2, answered 2"), std::string::npos) << run.Err;

  // --dry-run lists and counts what a run would ask, and asks nothing.
  const CliRun dry = Cli({"scan", "--dry-run", "-p", kPort, "127.1.0.0/30", "127.1.0.2",
                          "127.1.0.9:161", "0.0.0.7", "[::1]:162", "255.255.255.255"});
  EXPECT_EQ(dry.Exit, 0) << dry.Err;
  EXPECT_EQ(Lines(dry.Out),
            (std::vector<std::string>{"127.1.0.9:161", "127.1.0.0:1161", "127.1.0.1:1161",
                                      "127.1.0.2:1161", "127.1.0.3:1161", "[::1]:162"}));
  EXPECT_NE(dry.Err.find("6 targets (1 given more than once, merged; 2 multicast or reserved "
                         "addresses skipped); nothing sent"),
            std::string::npos)
      << dry.Err;
  EXPECT_EQ(Total(dry.Err, "sent"), -1) << "no totals: nothing ran";
}

// Ctrl-C stops scan and SIGTERM stops poll; both still print their totals.
TEST(ScanCli, SignalsEndTheRunWithTheTotals) {
  // With --exist 0 no agent answers, so both runs end with exit code 1.
  Responder responder({"--exist", "0"});
  ASSERT_TRUE(responder.Ready());
  // At the default rate 1024 silent targets would take ten seconds and more.
  const CliRun scan =
      CliSignalled({"scan", "-p", kPort, "-t", "0.5", "-r", "0", "127.1.0.0/22"}, SIGINT, 1000);
  EXPECT_EQ(scan.Exit, 1) << scan.Err;
  EXPECT_NE(scan.Err.find("1024 targets: sent "), std::string::npos) << scan.Err;
  EXPECT_NE(scan.Err.find("; interrupted"), std::string::npos) << scan.Err;
  EXPECT_GT(Total(scan.Err, "sent"), 0);
  // At the rate of about 100 a second that the ten seconds imply, some 100 requests go out before
  // the signal; 600 leaves room for a slow machine and is still well short of 1024.
  EXPECT_LT(Total(scan.Err, "sent"), 600) << "sending stopped at the signal";

  // No --rounds is given, so the poll is still going when the signal comes after a second.
  const CliRun poll = CliSignalled(
      {"poll", "-p", kPort, "-i", "0.2", "-t", "0.1", "-r", "0", "127.1.0.1", "1.3.6.1.2.1.1.5.0"},
      SIGTERM, 1000);
  EXPECT_EQ(poll.Exit, 1) << poll.Err;
  EXPECT_NE(poll.Err.find("1 targets, "), std::string::npos) << poll.Err;
  EXPECT_NE(poll.Err.find(" rounds: sent "), std::string::npos) << poll.Err;
  EXPECT_NE(poll.Err.find("; interrupted"), std::string::npos) << poll.Err;
}

TEST(ScanCli, PollRealAgentsWithEveryVersion) {
  const std::vector<std::vector<std::string>> versions = {
      {"-v", "1"},
      {"-v", "2c"},
      {"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-a", "MD5", "-A",
       TestAgent::Md5Password},
      {"-v", "3", "-u", TestAgent::ShaUser, "-l", "authNoPriv", "-a", "SHA", "-A",
       TestAgent::ShaPassword},
      {"-v", "3", "-u", TestAgent::PlainUser},
      {"-v", "3", "-u", "sha256-aes", "-l", "authPriv", "-a", "SHA-256", "-A",
       TestAgent::PairAuthPassword, "-x", "AES", "-X", TestAgent::PairPrivPassword},
  };
  for (const std::vector<std::string>& v : versions) {
    std::vector<std::string> args = {"poll"};
    args.insert(args.end(), v.begin(), v.end());
    args.insert(args.end(), {"127.2.0.1", "127.2.0.2", TestAgent::SysDescrOid});
    const CliRun run = Cli(args);
    // v[1] is the version number, which tells the cases apart in a failure message, though the
    // four of version 3 look alike.
    EXPECT_EQ(run.Exit, 0) << v[1] << ": " << run.Err;
    std::vector<std::string> lines = Lines(run.Out);
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u) << run.Out;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(lines[static_cast<size_t>(i)], "127.2.0." + std::to_string(i + 1) +
                                                   " iso.3.6.1.2.1.1.1.0 = STRING: \"" +
                                                   TestAgent::SysDescr + "\"");
  }
  // Repeated rounds in version 3: each engine is discovered once, in the first
  // round, and the totals count the discovery messages.
  const CliRun rounds = Cli({"poll", "-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-a",
                             "MD5", "-A", TestAgent::Md5Password, "-i", "0.2", "--rounds", "3",
                             "127.2.0.1", "127.2.0.2", TestAgent::SysDescrOid});
  EXPECT_EQ(rounds.Exit, 0) << rounds.Err;
  EXPECT_EQ(Lines(rounds.Out).size(), 6u) << rounds.Out;
  // Two targets in three rounds make 6 requests, and one discovery message for each of the two
  // engines brings the messages sent to 8.
  EXPECT_NE(rounds.Err.find("2 targets, 3 rounds: sent 8, answered 6, timed out 0, refused 0, "
                            "dropped as from a wrong address 0, discovery messages 2\n"),
            std::string::npos)
      << rounds.Err;

  // A wrong password comes back as the agent's report.
  const CliRun wrong = Cli({"poll", "-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-A",
                            "not-the-password", "127.2.0.1", TestAgent::SysDescrOid});
  // The agent did reply, but a report instead of the value counts as failure. The reason stands on
  // the target's line in standard output, where its value would have been.
  EXPECT_EQ(wrong.Exit, 1);
  EXPECT_NE(wrong.Out.find("127.2.0.1 the agent reported usmStatsWrongDigests"), std::string::npos)
      << wrong.Out;
}
