// Writes the seed corpus of the message fuzz targets: real answers of the test
// agent (scripts/agent, on 127.0.0.1:161) to requests of every version, and
// traps built with BuildPacket, each as one file in the directory given.
//   capture_seeds DIR
// Run it inside tests/netns-run after `scripts/agent start` (see README.md).
#include <cstdio>
#include <fstream>
#include <string>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

// Set once in main, before the first Save.
std::string gDir;
// A request without an answer is counted and the run goes on, so one gap does not cost the other
// seeds; main turns the count into the exit status.
int gFailures = 0;

void Save(const std::string& name, const std::string& bytes) {
  // Binary mode keeps the message octets free of newline translation. A file of the same name is
  // replaced.
  std::ofstream(gDir + "/" + name, std::ios::binary) << bytes;
  std::printf("%-28s %zu bytes\n", name.c_str(), bytes.size());
}

// Sends the prepared Query and saves the answer that came back.
void Capture(TSNMPSend& snmp, const std::string& name) {
  if (!snmp.PerformRequest()) {
    std::printf("%-28s no answer\n", name.c_str());
    ++gFailures;
    return;
  }
  Save(name, snmp.Buffer);
}

void Prepare(TSNMPSend& snmp, int32_t version, int32_t pdu, const std::string& community) {
  // Reset has to come before the fields are set. It lets one TSNMPSend serve several requests, and
  // whatever a request needs beyond these fields, variables included, is added after Prepare.
  snmp.Query().Reset();
  snmp.Query().Version = version;
  snmp.Query().PDUType = pdu;
  snmp.Query().Community = community;
  snmp.Timeout = 2000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  gDir = argv[1];
  const std::string sysDescr = "1.3.6.1.2.1.1.1.0";

  {
    TSNMPSend snmp;
    Prepare(snmp, SnmpVersion::V1, PduType::GetRequest, "meadow");
    snmp.Query().AddVariable(sysDescr, "", BerTag::Null);
    snmp.Query().AddVariable("1.3.6.1.2.1.1.3.0", "", BerTag::Null);
    Capture(snmp, "v1-get-response");

    Prepare(snmp, SnmpVersion::V1, PduType::GetRequest, "meadow");
    // The standard system group defines no object 99, so a version-1 agent answers the whole
    // request with an error status.
    snmp.Query().AddVariable("1.3.6.1.2.1.1.99.0", "", BerTag::Null);
    Capture(snmp, "v1-nosuchname-response");

    Prepare(snmp, SnmpVersion::V1, PduType::GetNextRequest, "meadow");
    // This names the interfaces group and not an instance; GetNext asks for the first object that
    // follows it.
    snmp.Query().AddVariable("1.3.6.1.2.1.2", "", BerTag::Null);
    Capture(snmp, "v1-getnext-response");

    Prepare(snmp, SnmpVersion::V1, PduType::SetRequest, "meadow");
    snmp.Query().AddVariable("1.3.6.1.2.1.1.6.0", "field", BerTag::OctetString);
    Capture(snmp, "v1-set-readonly-response");

    Prepare(snmp, SnmpVersion::V2c, PduType::GetBulkRequest, "meadow");
    // The first variable is stepped once and the second up to six times, so the answer can hold 1
    // + 6 = 7 bindings.
    snmp.Query().NonRepeaters = 1;
    snmp.Query().MaxRepetitions = 6;
    snmp.Query().AddVariable("1.3.6.1.2.1.1.3", "", BerTag::Null);
    snmp.Query().AddVariable("1.3.6.1.2.1.2.2.1", "", BerTag::Null);
    Capture(snmp, "v2c-getbulk-response");

    Prepare(snmp, SnmpVersion::V2c, PduType::GetRequest, "meadow");
    snmp.Query().AddVariable(sysDescr, "", BerTag::Null);
    // The same unknown object as in the version-1 request. In version 2c the exception stands in
    // this binding alone, and the other variables can still carry values, so the seed mixes both.
    snmp.Query().AddVariable("1.3.6.1.2.1.1.99.0", "", BerTag::Null);
    snmp.Query().AddVariable("1.3.6.1.6.3.15.1.1.4.0", "", BerTag::Null);
    Capture(snmp, "v2c-nosuchobject-response");
  }

  {
    // The Report that answers the discovery probe.
    TSNMPSend snmp;
    snmp.Timeout = 2000;
    // An empty engine ID is taken as no answer. The probe is sent by DiscoverEngineID and not by
    // PerformRequest, so Capture cannot be used and the failure is counted here.
    if (snmp.DiscoverEngineID().empty()) {
      std::printf("%-28s no answer\n", "v3-report");
      ++gFailures;
    } else {
      Save("v3-report", snmp.Buffer);
    }
  }
  // One row for each authenticated seed. The test agent must have these users with the same
  // passwords and protocols, or the saved answers are not the ones the file names promise.
  struct User {
    const char* file;
    const char* name;
    const char* password;
    TV3Auth mode;
  };
  for (const User& user :
       {User{"v3-md5-get-response", "md5user", "kelvast-md5-pass", TV3Auth::AuthMD5},
        User{"v3-sha-get-response", "shauser", "kelvast-sha-pass", TV3Auth::AuthSHA1}}) {
    TSNMPSend snmp;
    Prepare(snmp, SnmpVersion::V3, PduType::GetRequest, "");
    snmp.Query().UserName = user.name;
    snmp.Query().Password = user.password;
    snmp.Query().AuthMode = user.mode;
    // Authenticated but not encrypted, so the inner PDU of the saved answer stays readable to a
    // decoder that has no key.
    snmp.Query().Flags = TV3Flags::AuthNoPriv;
    snmp.Query().FlagReportable = true;
    snmp.Query().AddVariable(sysDescr, "", BerTag::Null);
    Capture(snmp, user.file);
  }
  {
    // A user the agent does not know: it answers with an unknownUserName Report.
    TSNMPSend snmp;
    Prepare(snmp, SnmpVersion::V3, PduType::GetRequest, "");
    snmp.Query().UserName = "nobody";
    // The reportable flag asks the agent to send a Report when it cannot process the request; the
    // Report is what this seed is about.
    snmp.Query().FlagReportable = true;
    snmp.Query().AddVariable(sysDescr, "", BerTag::Null);
    Capture(snmp, "v3-unknown-user-report");
  }

  // Traps: a version-1 Trap-PDU and a version-2c SNMPv2-Trap-PDU, built here.
  TSNMPRec trap;
  // The traps are only built and saved, not sent, so they need no agent and do not touch
  // gFailures. Version is not set here and keeps the record's default, unlike in trap2.
  trap.Community = "meadow";
  trap.PDUType = PduType::Trap;
  trap.OldTrapEnterprise = "1.3.6.1.4.1.8072.2.3";
  trap.OldTrapHost = "127.0.0.1";
  // Generic trap 6 means enterpriseSpecific, so the trap is identified by the enterprise together
  // with the specific code 17.
  trap.OldTrapGen = 6;
  trap.OldTrapSpec = 17;
  // In hundredths of a second: 123456 is 1234.56 seconds, about 20 and a half minutes.
  trap.OldTrapTimeTicks = 123456;
  trap.AddVariable("1.3.6.1.2.1.1.5.0", "kelvast", BerTag::OctetString);
  trap.AddVariable("1.3.6.1.2.1.2.2.1.1.1", "1", BerTag::Integer);
  Save("v1-trap", trap.BuildPacket());

  TSNMPRec trap2;
  trap2.Version = SnmpVersion::V2c;
  trap2.Community = "meadow";
  trap2.PDUType = PduType::V2Trap;
  // A version-2c trap has no header fields for time and trap kind. Its first two bindings must be
  // sysUpTime.0 and snmpTrapOID.0, in this order; the value of the second is linkDown.
  trap2.AddVariable("1.3.6.1.2.1.1.3.0", "123456", BerTag::TimeTicks);
  trap2.AddVariable("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.3", BerTag::ObjectId);
  trap2.AddVariable("1.3.6.1.2.1.2.2.1.1.2", "2", BerTag::Integer);
  trap2.AddVariable("1.3.6.1.2.1.4.20.1.1.127.0.0.1", "127.0.0.1", BerTag::IpAddress);
  Save("v2c-trap", trap2.BuildPacket());

  return gFailures == 0 ? 0 : 1;
}
