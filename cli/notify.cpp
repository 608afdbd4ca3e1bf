// Notifications of versions 2c and 3 (RFC 3416, 4.2.6 and 4.2.7): trap sends a
// SNMPv2-Trap-PDU and waits for nothing; inform sends an InformRequest-PDU and
// waits for the receiver's Response with the timeout and retries of requests.
// Both take snmptrap's arguments after HOST:
//   UPTIME TRAP-OID [OID TYPE VALUE]...
// and send sysUpTime.0 (UPTIME, '' for this machine's uptime) and
// snmpTrapOID.0 (TRAP-OID) first, then the given bindings.
#include "cli/commands.h"
#include "snmp/asn1util.h"
#include "snmp/usm.h"
#include "tools/oid.h"
#include "tools/options.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

const char* const kSysUpTime = "1.3.6.1.2.1.1.3.0";
const char* const kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
constexpr size_t kFixedArgs = 2;

}  // namespace

bool TakeNotificationArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (o.Version == SnmpVersion::V1) {
    error = o.CommandName == "inform" ? "inform needs version 2c or 3 (-v 2c)"
                                      : "version-1 traps take other arguments";
    return false;
  }
  if (o.Version == SnmpVersion::V3 && o.User.size() > Usm::MaxUserNameLength) {
    // A receiver cannot take it (RFC 3414: msgUserName is at most 32 octets).
    error = "the user name (-u) has " + std::to_string(o.User.size()) +
            " characters; version 3 allows at most " + std::to_string(Usm::MaxUserNameLength);
    return false;
  }
  if (args.size() < kFixedArgs) {
    error = o.CommandName + " needs UPTIME and TRAP-OID ('' for this machine's uptime)";
    return false;
  }
  uint64_t uptime = LocalUptime();
  if (!args[0].empty() && !ParseUnsigned(args[0], UINT32_MAX, uptime)) {
    error = "not a time stamp in hundredths of a second (0 to 4294967295): " + args[0];
    return false;
  }
  OidArcs arcs;
  if (!ParseUserOid(args[1], arcs)) {
    error = "not an object identifier (TRAP-OID): " + args[1];
    return false;
  }
  o.Bindings.clear();
  o.Bindings.push_back(SendBinding{kSysUpTime, std::to_string(uptime), BerTag::TimeTicks});
  o.Bindings.push_back(SendBinding{kSnmpTrapOid, OidRecordText(arcs), BerTag::ObjectId});
  return TakeBindings(std::vector<std::string>(args.begin() + kFixedArgs, args.end()), o, error);
}

int RunV2Trap(const Options& o, const RunContext& ctx) {
  Session session(o);
  if (auto failure = session.SendV2Trap(o.Bindings)) return Report(ctx.Err, *failure);
  return ExitCode::Ok;
}

namespace {

bool TakeInformArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  return TakeNotificationArgs(args, o, error);
}

int RunInform(const Options& o, const RunContext& ctx) {
  Session session(o);
  if (auto failure = session.Request(PduType::InformRequest, o.Bindings))
    return Report(ctx.Err, *failure);
  const TSNMPRec& reply = session.Reply();
  if (reply.ErrorStatus != 0)
    return Report(ctx.Err, {ExitCode::AgentError, ErrorStatusMessage(reply, o.Bindings)});
  return ExitCode::Ok;
}

}  // namespace

CommandInfo InformCommandInfo() {
  return {Command::Inform, TakeInformArgs, RunInform};
}

}  // namespace kelvast::cli
