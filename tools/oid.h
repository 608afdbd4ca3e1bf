// Object identifiers as people type and read them: the two places where text and arcs
// meet (what the user typed, and what a line shows), and subtree membership.
// Names for identifiers hook into ParseUserOid and ShowOid.
#pragma once

#include <string>

#include "snmp/value.h"

namespace kelvast::tools {

struct OutputStyle;

// Reads an object identifier typed by the user: dotted decimal arcs, with an
// optional leading dot as the usual tools accept it. At least two arcs, the
// first 0, 1 or 2, the second below 40 unless the first is 2, each arc at most
// 4294967295, at most 128 arcs; a lone first arc (".1") stands for the root of
// its tree. False when the text is anything else.
bool ParseUserOid(const std::string& text, OidArcs& arcs);
// The same, also by name ("sysDescr.0", "IF-MIB::ifDescr.3", names from the
// built-in table and the MIB files); false with the reason in error.
bool ParseUserOid(const std::string& text, OidArcs& arcs, std::string& error);

// The text a line shows for an identifier, as net-snmp shows it without MIBs:
// ".1.3.6.1.2.1" under -On, ".iso.3.6.1.2.1" under -Of, "iso.3.6.1.2.1" otherwise.
std::string ShowOid(const OidArcs& arcs, const OutputStyle& style);
// The same text added to the end of out.
void AppendOid(std::string& out, const OidArcs& arcs, const OutputStyle& style);

// True when oid lies inside the subtree rooted at root (root itself excluded).
bool IsUnder(const OidArcs& oid, const OidArcs& root);

}  // namespace kelvast::tools
