/*
 * Turns a received SNMP record into display text: header fields first, then one entry per binding.
 * The constructor derives two styles from the caller's, a quick one for values inside the header
 * and one for the binding lines, and Describe formats with both. Describe decodes bindings into
 * the member FWork, so one describer cannot serve two threads at once.
 */
#include "tools/notification.h"

#include "snmp/asn1util.h"
#include "snmp/usm.h"
#include "snmp/value.h"

namespace kelvast::tools {

const char* const kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";

// An empty text is quoted too, and so is one with a blank: "ops" stays bare while "ops team" goes
// through JsonString, so blanks keep separating the header's fields.
std::string Shown(const std::string& bytes) {
  bool plain = !bytes.empty();
  for (unsigned char c : bytes)
    if (c <= 0x20 || c > 0x7E || c == '"' || c == '\\') plain = false;
  return plain ? bytes : JsonString(bytes);
}

const char* VersionName(int32_t version) {
  return version == SnmpVersion::V1 ? "1" : version == SnmpVersion::V2c ? "2c" : "3";
}

NotificationDescriber::NotificationDescriber(const OutputStyle& style) {
  FQuick = style;
  FQuick.Quick = true;
  FQuick.Json = false;
  FQuick.EscapeBreaks = true;
  FLines = style;
  FLines.EscapeBreaks = true;
  FHex = style.HexRow;
}

void NotificationDescriber::Describe(const TSNMPRec& n, NotificationFields& out) {
  out.Version = VersionName(n.Version);
  out.Type = n.PDUType == PduType::InformRequest ? "inform" : "trap";
  if (n.Version == SnmpVersion::V3)
    out.Sender = "user=" + Shown(n.UserName) + " level=" + V3LevelName(n.Flags) +
                 " engine=" + HexDigits(n.AuthEngineID);
  else
    out.Sender = "community=" + Shown(n.Community);
  // The caller reuses out, so values left from the notification before must go.
  out.TrapOid.clear();
  out.Identity.clear();
  if (n.Version == SnmpVersion::V1) {
    SnmpValue enterprise;
    DecodeValue(BerTag::ObjectId, n.OldTrapEnterprise, enterprise);
    SnmpValue agent;
    DecodeValue(BerTag::IpAddress, n.OldTrapHost, agent);
    out.Identity =
        "enterprise=" + ValueText(enterprise, FQuick) + " agent=" + ValueText(agent, FQuick) +
        " generic=" + std::to_string(n.OldTrapGen) + " specific=" + std::to_string(n.OldTrapSpec) +
        " uptime=" + std::to_string(static_cast<uint32_t>(n.OldTrapTimeTicks));
  } else {
    for (int32_t i = 0; i < n.VariableCount(); ++i) {
      const TSNMPMib& b = n.Variable(i);
      // Compared as text, so kSnmpTrapOid has to be written the way OidText is.
      if (b.OidText != kSnmpTrapOid) continue;
      SnmpValue oid;
      DecodeValue(b.ValueTag, b.ValueText, oid);
      out.TrapOid = ValueText(oid, FQuick);
      out.Identity = "trap=" + out.TrapOid;
      break;
    }
  }
  out.Bindings.resize(static_cast<size_t>(n.VariableCount()));
  out.Hex.resize(FHex ? out.Bindings.size() : 0);
  for (int32_t i = 0; i < n.VariableCount(); ++i) {
    DecodeBinding(n.Variable(i), FWork);
    out.Bindings[static_cast<size_t>(i)] = BindingLine(FWork, FLines);
    if (FHex) out.Hex[static_cast<size_t>(i)] = HexRow(FWork.Value.Content());
  }
}

}  // namespace kelvast::tools
