// trap: sends a version-1 trap, with the arguments in snmptrap's order:
//   HOST ENTERPRISE AGENT GENERIC SPECIFIC UPTIME [OID TYPE VALUE]...
// where '' (an empty argument) picks the default of ENTERPRISE, AGENT and UPTIME.
// Traps of versions 2c and 3 take other arguments (notify.cpp).
#include "cli/commands.h"
#include "tools/oid.h"
#include "tools/options.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

// What an empty ENTERPRISE stands for, as snmptrap has it.
constexpr const char* kDefaultEnterprise = "1.3.6.1.4.1.3.1.1";
constexpr size_t kFixedArgs = 5;

bool TakeTrapArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (o.Version != SnmpVersion::V1) return TakeNotificationArgs(args, o, error);
  if (args.size() < kFixedArgs) {
    error = "trap needs ENTERPRISE AGENT GENERIC SPECIFIC UPTIME ('' for a default)";
    return false;
  }
  OidArcs arcs;
  const std::string& enterprise = args[0].empty() ? kDefaultEnterprise : args[0];
  if (!ParseUserOid(enterprise, arcs)) {
    error = "not an object identifier (ENTERPRISE): " + args[0];
    return false;
  }
  o.Enterprise = OidRecordText(arcs);
  if (!args[1].empty() && !IsDottedQuad(args[1])) {
    error = "not an IPv4 address (AGENT): " + args[1];
    return false;
  }
  o.AgentAddr = args[1];
  uint64_t number = 0;
  if (!ParseUnsigned(args[2], 6, number)) {
    error = "generic trap must be 0 to 6: " + args[2];
    return false;
  }
  o.Generic = static_cast<int32_t>(number);
  if (!ParseUnsigned(args[3], 2147483647, number)) {
    error = "specific trap must be 0 to 2147483647: " + args[3];
    return false;
  }
  o.Specific = static_cast<int32_t>(number);
  o.HaveUptime = !args[4].empty();
  if (o.HaveUptime) {
    if (!ParseUnsigned(args[4], UINT32_MAX, number)) {
      error = "not a time stamp in hundredths of a second (0 to 4294967295): " + args[4];
      return false;
    }
    o.Uptime = static_cast<uint32_t>(number);
  }
  return TakeBindings(std::vector<std::string>(args.begin() + kFixedArgs, args.end()), o, error);
}

int RunTrap(const Options& o, const RunContext& ctx) {
  if (o.Version != SnmpVersion::V1) return RunV2Trap(o, ctx);
  Session session(o);
  if (auto failure = session.SendTrap()) return Report(ctx.Err, *failure);
  return ExitCode::Ok;
}

}  // namespace

CommandInfo TrapCommandInfo() {
  return {Command::Trap, TakeTrapArgs, RunTrap};
}

}  // namespace kelvast::cli
