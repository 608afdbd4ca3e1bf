// diagnose: the check-up of one agent (tools/diagnose.h), printed step by step
// as each finishes, or as one JSON document with --json.
#include "tools/diagnose.h"

#include <chrono>
#include <string>

#include "cli/commands.h"
#include "tools/format.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

// The verdict heads the block; below it come the summary, the evidence marked with a dash and the
// commands marked with a dollar sign. The second command line is left out when NetSnmp is empty.
std::string StepText(const tools::TCheckStep& step) {
  std::string text = step.Title + ": " + tools::CheckVerdictName(step.Verdict) + "\n";
  text += "  " + step.Summary + "\n";
  for (const std::string& line : step.Evidence) text += "  - " + line + "\n";
  for (const tools::TCommandLines& c : step.Commands) {
    text += "  $ " + c.Kelvast + "\n";
    if (!c.NetSnmp.empty()) text += "  $ " + c.NetSnmp + "\n";
  }
  return text;
}

// Builds the object by hand, passing each text through JsonString so that quotes, backslashes and
// control characters can't break the document. A step without evidence or commands gets empty
// arrays and an empty NetSnmp becomes null, so a reader finds the same keys in each step.
std::string StepJson(const tools::TCheckStep& step) {
  std::string json = "{\"id\": " + JsonString(step.Id) + ", \"title\": " + JsonString(step.Title) +
                     ", \"verdict\": " + JsonString(tools::CheckVerdictName(step.Verdict)) +
                     ", \"summary\": " + JsonString(step.Summary) + ", \"evidence\": [";
  for (size_t k = 0; k < step.Evidence.size(); ++k)
    json += (k == 0 ? "" : ", ") + JsonString(step.Evidence[k]);
  json += "], \"commands\": [";
  for (size_t k = 0; k < step.Commands.size(); ++k) {
    const tools::TCommandLines& c = step.Commands[k];
    json += std::string(k == 0 ? "" : ", ") + "{\"kelvast-snmp\": " + JsonString(c.Kelvast) +
            ", \"net-snmp\": " + (c.NetSnmp.empty() ? "null" : JsonString(c.NetSnmp)) + "}";
  }
  return json + "]}";
}

int Count(const tools::TCheckReport& report, tools::TCheckVerdict verdict) {
  int n = 0;
  for (const tools::TCheckStep& s : report.Steps) n += s.Verdict == verdict ? 1 : 0;
  return n;
}

// Adds an s for every number but 1: 0 gives "0 problems", 1 gives "1 problem".
std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

int RunDiagnose(const Options& o, const RunContext& ctx) {
  const tools::TAgentTarget agent = AgentTargetOf(o);
  tools::TCheckSettings settings;
  settings.DeadlineMs = o.DeadlineMs;
  settings.MaxRequests = static_cast<int32_t>(o.MaxRequests);
  settings.Rate = o.RateGiven ? o.Rate : 50;
  settings.WriteTest = o.WriteTest;
  // An empty WriteOid leaves the default of the settings in place.
  if (!o.WriteOid.empty()) settings.WriteOid = o.WriteOid;
  const bool json = o.Style.Json;
  const auto start = std::chrono::steady_clock::now();
  // The callback receives steps while the check-up is still going on, and the flush shows them at
  // once even when the output is a pipe. With JSON it prints nothing, because the document opens
  // with totals that are known only at the end.
  const tools::TCheckReport report =
      tools::RunCheckup(agent, settings, [&](const tools::TCheckStep& step) {
        if (json) return;
        ctx.Out << StepText(step) << '\n';
        ctx.Out.flush();
      });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int problems = Count(report, tools::TCheckVerdict::Problem);
  const int warnings = Count(report, tools::TCheckVerdict::Warning);
  // One reason is reported, in this order: a cancelled run that also reached its deadline says
  // "cancelled". A null pointer means that none of the three flags is set.
  const char* stopped = report.Cancelled         ? "cancelled"
                        : report.DeadlineReached ? "deadline"
                        : report.BudgetUsedUp    ? "request budget"
                                                 : nullptr;
  if (json) {
    // The port goes in without quotes, as a JSON number, so o.Port has to be plain decimal digits.
    std::string doc = "{\"agent\": " + JsonString(o.Host) + ", \"port\": " + o.Port +
                      ", \"answered\": " + (report.AnyAnswer ? "true" : "false") +
                      ", \"problems\": " + std::to_string(problems) +
                      ", \"warnings\": " + std::to_string(warnings) +
                      ", \"requests\": " + std::to_string(report.Requests) +
                      ", \"stopped\": " + (stopped ? JsonString(stopped) : "null") +
                      ", \"steps\": [";
    // The separator comes before each step, so no comma trails the last one, and a report without
    // steps still closes as an empty array.
    for (size_t k = 0; k < report.Steps.size(); ++k)
      doc += (k == 0 ? "\n  " : ",\n  ") + StepJson(report.Steps[k]);
    ctx.Out << doc << "\n]}\n";
  } else {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    ctx.Out << (problems == 0 && warnings == 0
                    ? "No problem found"
                    : Plural(problems, "problem") + ", " + Plural(warnings, "warning"))
            << " (" << Plural(report.Requests, "request") << " in " << elapsed
            << (stopped ? std::string(", stopped: ") + stopped : std::string()) << ").\n";
  }
  ctx.Out.flush();
  // An agent that never answered decides the status first, whatever problems were counted.
  // Warnings alone still give Ok.
  if (!report.AnyAnswer) return ExitCode::NoAnswer;
  return problems > 0 ? ExitCode::AgentError : ExitCode::Ok;
}

bool TakeDiagnoseArgs(std::vector<std::string>& args, Options&, std::string& error) {
  if (!args.empty()) {
    error = "diagnose takes no arguments after HOST (--write-object names the object to set)";
    return false;
  }
  return true;
}

}  // namespace

CommandInfo DiagnoseCommandInfo() {
  return {Command::Diagnose, TakeDiagnoseArgs, RunDiagnose};
}

}  // namespace kelvast::cli
