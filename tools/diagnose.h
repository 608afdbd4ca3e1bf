// The check-up of one agent: a bounded series of steps (can it be reached,
// which versions answer, do the version-3 credentials work and if not which
// protocols would, what the user may see, how the agent behaves, and on
// request whether it takes a SET), each ending in a verdict, the evidence for
// it and the command lines that show it again. The command line prints it, the
// workbench shows it as a pane; both run it off their UI thread and get the
// steps one by one as they finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/agent.h"
#include "tools/commandline.h"

namespace kelvast {
class TV3KeyCache;
class TV3EngineCache;
}  // namespace kelvast

namespace kelvast::tools {

enum class TCheckVerdict : uint8_t { Ok, Warning, Problem, Skipped };

// "ok", "warning", "problem", "skipped".
const char* CheckVerdictName(TCheckVerdict verdict);

struct TCheckStep {
  std::string Id;     // "reach", "versions", "credentials", "view", "behaviour", "write"
  std::string Title;  // "Reach", "Versions", ...
  TCheckVerdict Verdict = TCheckVerdict::Skipped;
  // One sentence: what was found, or why the step did not run.
  std::string Summary;
  // What the summary rests on, one finding per line.
  std::vector<std::string> Evidence;
  // Command lines that show it again (passphrases taken from the environment).
  std::vector<TCommandLines> Commands;
};

// How far the check-up may go.
struct TCheckSettings {
  int32_t DeadlineMs = 30000;  // the whole run
  int32_t MaxRequests = 300;   // datagrams sent at most
  double Rate = 50;            // datagrams per second at most (0: no limit)
  // Step 6: a SET of WriteOid (dotted) to the value it has.
  bool WriteTest = false;
  std::string WriteOid = "1.3.6.1.2.1.1.4.0";
  // GETs timed for the response times.
  int32_t TimedGets = 10;
  // Set by another thread to end the run; read between requests.
  const std::atomic<bool>* Cancel = nullptr;
  // Version 3: the localized keys and the engines learned, shared with the
  // caller's other requests to the agent (null: the run's own).
  std::shared_ptr<TV3KeyCache> KeyCache;
  std::shared_ptr<TV3EngineCache> EngineCache;
};

struct TCheckReport {
  std::vector<TCheckStep> Steps;
  bool AnyAnswer = false;  // something of the agent's came back
  int32_t Requests = 0;    // datagrams sent
  bool Cancelled = false;
  bool DeadlineReached = false;
  bool BudgetUsedUp = false;
  // True when a step ended in a problem.
  bool Problems() const;
};

// Runs the check-up of the agent; onStep (may be empty) gets each step as it
// finishes, on the calling thread. The agent's Retries count for each request
// of the run, at most 2 (a check-up that waits for long on a silent agent
// tells nothing more).
TCheckReport RunCheckup(const TAgentTarget& agent, const TCheckSettings& settings,
                        const std::function<void(const TCheckStep&)>& onStep = {});

}  // namespace kelvast::tools
