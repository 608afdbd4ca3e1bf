// How a received notification is shown: its header fields and its bindings as
// text, for listen's lines and the workbench's notifications pane. Texts that
// a sender chose (communities, user names, strings) come with line breaks
// escaped, so that none can pass for a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/snmpsend.h"
#include "snmp/value.h"
#include "tools/commandline.h"
#include "tools/format.h"

namespace kelvast::tools {

// snmpTrapOID.0, the notification's identity in versions 2c and 3.
extern const char* const kSnmpTrapOid;

// "1", "2c", "3".
const char* VersionName(int32_t version);
// A user name or community as a header shows it: as it is when it is plain
// printable text, otherwise as a quoted JSON string.
std::string Shown(const std::string& bytes);

// One notification, field by field.
struct NotificationFields {
  std::string Version;  // "1", "2c", "3"
  std::string Type;     // "trap", "inform"
  // "community=public", or "user=NAME level=authPriv engine=8000..." in version 3.
  std::string Sender;
  // Versions 2c and 3: snmpTrapOID.0's value, named ("IF-MIB::linkDown");
  // empty when the notification has none.
  std::string TrapOid;
  // What a header shows of the notification's identity: "trap=TRAP-OID", or in
  // version 1 "enterprise=... agent=... generic=N specific=N uptime=N".
  std::string Identity;
  // The bindings as lines ("OID = TYPE: value"; a long Hex-STRING goes on
  // over more lines), and with the style's HexRow their octets in hex.
  std::vector<std::string> Bindings;
  std::vector<std::string> Hex;
};

// Describes notifications in an output style (of which it uses the naming,
// quick, hex and string choices; never JSON).
class NotificationDescriber {
 public:
  explicit NotificationDescriber(const OutputStyle& style);
  // Fills out (whose storage is reused) from an accepted notification.
  void Describe(const TSNMPRec& n, NotificationFields& out);

 private:
  OutputStyle FQuick;  // for the values inside the header
  OutputStyle FLines;  // for the binding lines
  bool FHex = false;
  SnmpBinding FWork;
};

}  // namespace kelvast::tools
