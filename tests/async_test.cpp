// The asynchronous requester against the many-agent responder (mass_responder.cpp),
// which plays one agent on every address of 127.1.0.0/16 in this test's network
// namespace. KELVAST_MASS_PREFIX (16 by default) narrows the range for slow runs
// (valgrind): 24 scans 127.1.0.0/24.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mass_agents.h"
#include "snmp/snmpasync.h"

using namespace kelvast;

namespace {

constexpr uint32_t kBase = 0x7F010000u;  // 127.1.0.0

int Prefix() {
  const char* text = std::getenv("KELVAST_MASS_PREFIX");
  const int prefix = text ? std::atoi(text) : 16;
  return prefix >= 16 && prefix <= 30 ? prefix : 16;
}

uint32_t RangeSize() {
  return 1u << (32 - Prefix());
}

// The responder as a child process, stopped by the destructor.
class Responder {
 public:
  explicit Responder(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<std::string> all = {KELVAST_RESPONDER_PATH, "--range",
                                      "127.1.0.0/" + std::to_string(Prefix())};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    char line[16] = {};
    FILE* out = fdopen(fds[0], "r");
    FReady = out && std::fgets(line, sizeof line, out) && std::string(line) == "ready\n";
    if (out) std::fclose(out);
  }
  ~Responder() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    waitpid(FPid, &status, 0);
  }
  bool Ready() const { return FReady; }

 private:
  pid_t FPid = -1;
  bool FReady = false;
};

const std::vector<std::string> kSysDescr = {MassAgents::SysDescrOid};

struct Outcome {
  TAsyncStatus Status;
  std::string Value;
  std::string From;
  uint32_t Sends;
};

struct Scan {
  std::map<uint32_t, Outcome> Results;  // by address
  TAsyncCounters Counters;
  uint64_t Misattributed = 0;  // a value or sender that belongs to another address
};

// Asks every address of the range for sysDescr.0 with version 2c.
Scan RunScan(TSNMPAsync& engine, const std::string& community = MassAgents::Community) {
  Scan scan;
  uint32_t next = 0;
  const uint32_t count = RangeSize();
  auto source = [&](TAsyncRequest& r) {
    if (next >= count) return false;
    const uint32_t address = kBase + next++;
    r.Target = MakeUDPAddress4(address, 161);
    r.Version = SnmpVersion::V2c;
    r.Community = community;
    r.Oids = &kSysDescr;
    r.Tag = address;
    return true;
  };
  auto sink = [&](const TAsyncRequest& r, const TAsyncResult& result) {
    const uint32_t address = static_cast<uint32_t>(r.Tag);
    Outcome o{result.Status, {}, {}, result.Sends};
    if (result.Status == TAsyncStatus::Answered) {
      o.Value = result.Reply->FindValue(MassAgents::SysDescrOid);
      o.From = result.From.Text();
      if (!engine.AcceptAnySender &&
          (o.Value != MassAgents::SysDescr(address) || o.From != MassAgents::DottedQuad(address)))
        ++scan.Misattributed;
    }
    EXPECT_TRUE(scan.Results.emplace(address, o).second) << "two results for one request";
  };
  EXPECT_TRUE(engine.Run(source, sink));
  scan.Counters = engine.Counters();
  return scan;
}

// Every request ends once, in one way; every datagram sent is a first send or a retry.
void ExpectTotalsAddUp(const TAsyncCounters& c, uint64_t requests) {
  EXPECT_EQ(c.Requests, requests);
  EXPECT_EQ(c.Answered + c.TimedOut + c.Refused + c.Unreachable + c.SendFailed + c.Unusable,
            c.Requests);
  EXPECT_EQ(c.Sent, c.Requests - c.SendFailed + c.Retries);
  EXPECT_EQ(c.KernelDrops, 0u);
}

uint32_t CountWhere(bool (*rule)(uint32_t, uint32_t), uint32_t permille) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < RangeSize(); ++i) n += rule(kBase + i, permille) ? 1 : 0;
  return n;
}

}  // namespace

TEST(AsyncScan, FindsEveryAgentOfTheRange) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  TSNMPAsync engine;
  engine.Timeout = 1000;
  engine.Retries = 2;
  engine.MaxInFlight = 4000;
  const Scan scan = RunScan(engine);
  EXPECT_EQ(scan.Counters.Answered, RangeSize());
  EXPECT_EQ(scan.Misattributed, 0u);
  EXPECT_EQ(scan.Results.size(), RangeSize());
  ExpectTotalsAddUp(scan.Counters, RangeSize());
  EXPECT_EQ(scan.Counters.WrongSender + scan.Counters.Malformed, 0u);
}

TEST(AsyncScan, QuarterOfTheRangeExists) {
  Responder responder({"--exist", "250"});
  ASSERT_TRUE(responder.Ready());
  TSNMPAsync engine;
  engine.Timeout = 1000;
  engine.Retries = 1;
  engine.MaxInFlight = 65536;
  const Scan scan = RunScan(engine);
  const uint32_t existing = CountWhere(MassAgents::Exists, 250);
  EXPECT_GT(existing, RangeSize() / 5);
  EXPECT_EQ(scan.Counters.Answered, existing);
  EXPECT_EQ(scan.Counters.TimedOut, RangeSize() - existing);
  EXPECT_EQ(scan.Misattributed, 0u);
  for (const auto& [address, o] : scan.Results) {
    const bool answered = o.Status == TAsyncStatus::Answered;
    ASSERT_EQ(answered, MassAgents::Exists(address, 250)) << MassAgents::DottedQuad(address);
    if (!answered) {
      EXPECT_EQ(o.Sends, 2u);
    }
  }
  ExpectTotalsAddUp(scan.Counters, RangeSize());
}

TEST(AsyncScan, RetriesRecoverLostRequests) {
  Responder responder({"--loss", "150"});
  ASSERT_TRUE(responder.Ready());
  TSNMPAsync engine;
  engine.Timeout = 500;
  engine.Retries = 8;
  engine.MaxInFlight = 20000;
  const Scan scan = RunScan(engine);
  EXPECT_EQ(scan.Counters.Answered, RangeSize());
  EXPECT_EQ(scan.Misattributed, 0u);
  // About 15% of the first sends were lost and sent again.
  EXPECT_GT(scan.Counters.Retries, RangeSize() / 10);
  ExpectTotalsAddUp(scan.Counters, RangeSize());
}

TEST(AsyncScan, RepliesFromAWrongAddressAreDroppedAndCounted) {
  Responder responder({"--wrong", "100"});
  ASSERT_TRUE(responder.Ready());
  const uint32_t wrong = CountWhere(MassAgents::AnswersFromWrongAddress, 100);
  ASSERT_GT(wrong, 0u);
  {
    TSNMPAsync engine;
    engine.Timeout = 1000;
    engine.Retries = 1;
    engine.MaxInFlight = 65536;
    const Scan scan = RunScan(engine);
    EXPECT_EQ(scan.Counters.Answered, RangeSize() - wrong);
    EXPECT_EQ(scan.Counters.TimedOut, wrong);
    // Each of the two sends to such an agent got an answer from elsewhere.
    EXPECT_EQ(scan.Counters.WrongSender, 2u * wrong);
    EXPECT_EQ(scan.Misattributed, 0u);
    for (const auto& [address, o] : scan.Results)
      ASSERT_EQ(o.Status == TAsyncStatus::TimedOut,
                MassAgents::AnswersFromWrongAddress(address, 100));
    ExpectTotalsAddUp(scan.Counters, RangeSize());
  }
  {
    // Opted in: every answer counts, and the result tells where it came from.
    TSNMPAsync engine;
    engine.AcceptAnySender = true;
    engine.MaxInFlight = 20000;
    const Scan scan = RunScan(engine);
    EXPECT_EQ(scan.Counters.Answered, RangeSize());
    EXPECT_EQ(scan.Counters.WrongSender, 0u);
    for (const auto& [address, o] : scan.Results) {
      EXPECT_EQ(o.Value, MassAgents::SysDescr(address));
      const bool elsewhere = o.From != MassAgents::DottedQuad(address);
      ASSERT_EQ(elsewhere, MassAgents::AnswersFromWrongAddress(address, 100)) << o.From;
    }
  }
}

TEST(AsyncScan, ClosedHostsAreRefusedWithoutRetries) {
  // The last /24 of the range (or of a narrowed range, its last 64 addresses) is closed.
  const uint32_t closedCount = RangeSize() >= 1024 ? 256 : 64;
  const uint32_t closedBase = kBase + RangeSize() - closedCount;
  const std::string block =
      MassAgents::DottedQuad(closedBase) + "/" + std::to_string(32 - (closedCount == 256 ? 8 : 6));
  Responder responder({"--closed", block});
  ASSERT_TRUE(responder.Ready());
  TSNMPAsync engine;
  // Long enough that a refused request waiting for its timeouts would be seen
  // in its count of sends.
  engine.Timeout = 2000;
  engine.Retries = 3;
  engine.MaxInFlight = 4000;
  const Scan scan = RunScan(engine);
  EXPECT_EQ(scan.Counters.Refused, closedCount);
  EXPECT_EQ(scan.Counters.Answered, RangeSize() - closedCount);
  for (const auto& [address, o] : scan.Results) {
    const bool closed = address >= closedBase;
    ASSERT_EQ(o.Status, closed ? TAsyncStatus::Refused : TAsyncStatus::Answered)
        << MassAgents::DottedQuad(address);
    // No retry was spent on a refused request.
    if (closed) {
      ASSERT_EQ(o.Sends, 1u) << MassAgents::DottedQuad(address);
    }
  }
  ExpectTotalsAddUp(scan.Counters, RangeSize());
}

TEST(AsyncScan, WrongCommunityIsSilentAndOnlyTheRightOneAnswers) {
  Responder responder({"--exist", "250"});
  ASSERT_TRUE(responder.Ready());
  TSNMPAsync engine;
  engine.Timeout = 500;
  engine.Retries = 0;
  engine.MaxInFlight = 65536;
  const Scan scan = RunScan(engine, "not-" + MassAgents::Community);
  EXPECT_EQ(scan.Counters.Answered, 0u);
  EXPECT_EQ(scan.Counters.TimedOut, RangeSize());
}

// Rates are floors on the run's length: a limit that did not hold would finish sooner.
TEST(AsyncRate, GlobalAndPerTargetLimitsHold) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  using Clock = std::chrono::steady_clock;
  struct Case {
    double Rate, PerTarget;
    uint32_t Targets, PerTargetRequests;
    double MinSeconds;
  };
  const Case cases[] = {
      {2000, 0, 200, 2, 0.19},  // 400 datagrams at 2000/s: at least 0.2 s less one burst
      {0, 20, 4, 5, 0.19},      // five requests to each target at 20/s: four gaps of 50 ms
  };
  for (const Case& c : cases) {
    TSNMPAsync engine;
    engine.RatePerSecond = c.Rate;
    engine.RatePerTarget = c.PerTarget;
    uint32_t n = 0;
    const uint32_t total = c.Targets * c.PerTargetRequests;
    const auto start = Clock::now();
    std::map<uint32_t, int> answered;
    ASSERT_TRUE(engine.Run(
        [&](TAsyncRequest& r) {
          if (n >= total) return false;
          r.Target = MakeUDPAddress4(kBase + (n++ % c.Targets), 161);
          r.Community = MassAgents::Community;
          r.Oids = &kSysDescr;
          return true;
        },
        [&](const TAsyncRequest& r, const TAsyncResult& result) {
          if (result.Status == TAsyncStatus::Answered) ++answered[r.Target.Port()];
        }));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(engine.Counters().Answered, total);
    EXPECT_GE(seconds, c.MinSeconds) << "rate " << c.Rate << " per target " << c.PerTarget;
  }
}

TEST(AsyncScan, Version1AndUnknownObjects) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  const std::vector<std::string> oids = {MassAgents::SysNameOid, "1.3.6.1.2.1.1.9.9.9"};
  for (int32_t version : {SnmpVersion::V1, SnmpVersion::V2c}) {
    TSNMPAsync engine;
    int n = 0;
    std::vector<std::string> lines;
    ASSERT_TRUE(engine.Run(
        [&](TAsyncRequest& r) {
          if (n++ >= 1) return false;
          r.Target = MakeUDPAddress4(kBase + 0x0002, 161);  // inside the smallest range played
          r.Version = version;
          r.Community = MassAgents::Community;
          r.Oids = &oids;
          return true;
        },
        [&](const TAsyncRequest&, const TAsyncResult& result) {
          ASSERT_EQ(result.Status, TAsyncStatus::Answered);
          const TSNMPRec& reply = *result.Reply;
          lines.push_back(
              std::to_string(reply.ErrorStatus) + "/" + std::to_string(reply.ErrorIndex) + " " +
              std::to_string(reply.Variable(0).ValueTag) + ":" + reply.Variable(0).ValueText + " " +
              std::to_string(reply.Variable(1).ValueTag));
        }));
    ASSERT_EQ(lines.size(), 1u);
    if (version == SnmpVersion::V1)
      EXPECT_EQ(lines[0], "2/2 5: 5");  // noSuchName at the second binding
    else
      EXPECT_EQ(lines[0], "0/0 4:mass-0-2 128");  // noSuchObject
  }
}

// One run whose requests differ in version, community and objects, interleaved:
// each answer carries the objects of its own request, in its own version, and
// only the requests with the wrong community go unanswered.
TEST(AsyncScan, MixedRequestsInOneRunEachGetTheirOwnAnswer) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  const std::vector<std::string> name = {MassAgents::SysNameOid};
  struct Kind {
    int32_t Version;
    std::string Community;
    const std::vector<std::string>* Oids;
  };
  const Kind kinds[] = {
      {SnmpVersion::V2c, MassAgents::Community, &kSysDescr},
      {SnmpVersion::V1, MassAgents::Community, &name},
      {SnmpVersion::V2c, "not-" + MassAgents::Community, &kSysDescr},
      {SnmpVersion::V2c, MassAgents::Community, &name},
  };
  constexpr uint32_t kTargets = 64;
  TSNMPAsync engine;
  engine.Timeout = 300;
  engine.Retries = 0;
  uint32_t n = 0;
  uint32_t answered = 0, silent = 0;
  ASSERT_TRUE(engine.Run(
      [&](TAsyncRequest& r) {
        if (n >= kTargets * 4) return false;
        const Kind& k = kinds[n % 4];
        r.Target = MakeUDPAddress4(kBase + n / 4, 161);
        r.Version = k.Version;
        r.Community = k.Community;
        r.Oids = k.Oids;
        r.Tag = n++;
        return true;
      },
      [&](const TAsyncRequest& r, const TAsyncResult& result) {
        const Kind& k = kinds[r.Tag % 4];
        if (result.Status != TAsyncStatus::Answered) {
          EXPECT_EQ(r.Tag % 4, 2u) << "request " << r.Tag << " went unanswered";
          ++silent;
          return;
        }
        ++answered;
        const TSNMPRec& reply = *result.Reply;
        EXPECT_EQ(reply.Version, k.Version);
        ASSERT_EQ(reply.VariableCount(), 1);
        EXPECT_EQ(reply.Variable(0).OidText, k.Oids->front());
      }));
  EXPECT_EQ(answered, kTargets * 3);
  EXPECT_EQ(silent, kTargets);
}

// Small requests leave unfragmentable; one too large for the path after them
// is still sent, fragmented, and answered. Loopback's MTU is lowered in this
// test's network namespace for the run.
TEST(AsyncScan, RequestLargerThanThePathStillGoesAfterSmallOnes) {
  Responder responder({});
  ASSERT_TRUE(responder.Ready());
  ASSERT_EQ(std::system("ip link set lo mtu 1000"), 0);
  // Loopback's own MTU again however the test ends.
  struct RestoreMtu {
    ~RestoreMtu() { EXPECT_EQ(std::system("ip link set lo mtu 65536"), 0); }
  } restore;
  std::vector<std::string> many;  // 1,235 octets of request
  for (int i = 1; i <= 80; ++i) many.push_back("1.3.6.1.2.1.1.9.9." + std::to_string(i));
  constexpr uint32_t kSmall = 8;
  TSNMPAsync engine;
  engine.Timeout = 500;
  engine.Retries = 0;
  uint32_t n = 0;
  uint32_t answered = 0;
  EXPECT_TRUE(engine.Run(
      [&](TAsyncRequest& r) {
        if (n > kSmall) return false;
        r.Target = MakeUDPAddress4(kBase + n, 161);
        r.Version = SnmpVersion::V2c;
        r.Community = MassAgents::Community;
        r.Oids = n < kSmall ? &kSysDescr : &many;
        ++n;
        return true;
      },
      [&](const TAsyncRequest&, const TAsyncResult& result) {
        EXPECT_EQ(result.Status, TAsyncStatus::Answered) << AsyncStatusText(result.Status);
        answered += result.Status == TAsyncStatus::Answered ? 1 : 0;
      }));
  EXPECT_EQ(answered, kSmall + 1);
}
