// One SNMPv2c GET with the Kelvast SNMP library; the value on standard output.
//   kelvast_consumer HOST COMMUNITY OID
#include <kelvast/snmp/asn1util.h>
#include <kelvast/snmp/snmpsend.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: kelvast_consumer HOST COMMUNITY OID\n", stderr);
    return 2;
  }
  kelvast::TSNMPSend snmp;
  snmp.TargetHost = argv[1];
  snmp.TargetPort = "161";
  snmp.Timeout = 3000;
  kelvast::TSNMPRec& query = snmp.Query();
  query.Reset();
  query.Version = kelvast::SnmpVersion::V2c;
  query.Community = argv[2];
  query.PDUType = kelvast::PduType::GetRequest;
  query.AddVariable(argv[3], "", kelvast::BerTag::Null);
  if (!snmp.PerformRequest()) {
    std::fputs("kelvast_consumer: no answer\n", stderr);
    return 1;
  }
  std::puts(snmp.Reply().FindValue(argv[3]).c_str());
  return snmp.Reply().ErrorStatus == 0 ? 0 : 3;
}
