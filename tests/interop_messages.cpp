// Prints messages that the record builds, one a line as "NAME HEX", for the
// independent decoders in interop_decode.py (pysnmp and tshark).
#include <cstdint>
#include <cstdio>
#include <string>

#include "hex.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

void Print(const char* name, const std::string& message) {
  std::printf("%s %s\n", name, Hex(message).c_str());
}

// A version-2c message of one PDU type with bindings of the unsigned types.
std::string Message(int32_t pduType, int32_t tag, const std::string& value) {
  TSNMPRec r;
  r.Version = SnmpVersion::V2c;
  r.PDUType = pduType;
  r.ID = 4242;
  r.AddVariable("1.3.6.1.4.1.8072.9999.1.0", value, tag);
  return r.BuildPacket();
}

std::string Trap(int32_t ticks) {
  TSNMPRec r;
  r.PDUType = PduType::Trap;
  r.OldTrapEnterprise = "1.3.6.1.4.1.8072";
  r.OldTrapHost = "10.0.0.1";
  r.OldTrapGen = 6;
  r.OldTrapSpec = 1;
  r.OldTrapTimeTicks = ticks;
  r.AddVariable("1.3.6.1.2.1.1.3.0", std::to_string(static_cast<uint32_t>(ticks)),
                BerTag::TimeTicks);
  return r.BuildPacket();
}

}  // namespace

int main() {
  Print("set-gauge32-128", Message(PduType::SetRequest, BerTag::Gauge32, "128"));
  Print("set-gauge32-65535", Message(PduType::SetRequest, BerTag::Gauge32, "65535"));
  Print("set-counter32-2147483648", Message(PduType::SetRequest, BerTag::Counter32, "2147483648"));
  Print("response-timeticks-4294967295",
        Message(PduType::GetResponse, BerTag::TimeTicks, "4294967295"));
  Print("response-timeticks-0", Message(PduType::GetResponse, BerTag::TimeTicks, "0"));
  Print("trap-200", Trap(200));
  Print("trap-40000", Trap(40000));
  return 0;
}
