// Recordings of an agent: the objects a walk found, kept as lines of the
// `.snmprec` form (`OID|TAG|VALUE`, as snmpsim reads them) so that recordings
// made here and elsewhere serve alike. Read from such files, from a walk's
// printed output (`-On`, with or without `-Oe -Ox`) or from the command line's
// JSON; written sorted, each object once; made anonymous on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/value.h"

namespace kelvast {

// One object of a recording: its identifier, the BER tag of its value and the
// value as the record holds a binding's text (TSNMPMib::ValueText), so that a
// responder can answer with it as it stands.
struct RecordedObject {
  OidArcs Oid;
  int32_t Tag = 0x05;
  std::string Text;
};

// Why a recording was refused: the file, the 1-based line and the reason.
struct RecordingError {
  std::string File;
  size_t Line = 0;
  std::string Reason;
  // "FILE:LINE: REASON" (without the line when it is 0).
  std::string Message() const;
};

// The value tags a recording may hold: INTEGER, OCTET STRING, NULL, OBJECT
// IDENTIFIER, IpAddress, Counter32, Gauge32, TimeTicks, Opaque, Counter64.
bool RecordableTag(int32_t tag);

// Reads `.snmprec` text: one `OID|TAG|VALUE` a line, TAG a decimal tag
// (followed by `x` when VALUE is hexadecimal), lines sorted by identifier with
// none twice; empty lines and lines starting with `#` are skipped. Unsorted
// lines, duplicates, unknown tags, bad hexadecimal, values the tag cannot hold
// and truncated lines are refused with the line. file names the source in
// the error only.
bool ReadSnmprec(std::string_view text, const std::string& file,
                 std::vector<RecordedObject>& objects, RecordingError& error);

// The `.snmprec` text of objects sorted by identifier (SortRecording): OCTET
// STRING values that are printable text as they are, the others and every
// Opaque in hexadecimal, marked by `x` after the tag.
std::string WriteSnmprec(const std::vector<RecordedObject>& objects);

// Reads what a walk printed with numeric identifiers (`-On`): one
// `.OID = TYPE: VALUE` a line, with Hex-STRING values and multi-line strings
// continued on the following lines; exceptions (No Such Object ...) are
// skipped. Enumerations may carry their labels (`up(1)`), TimeTicks their
// clock text. The result is sorted, each object once (the last one read
// wins).
bool ReadWalkOutput(std::string_view text, const std::string& file,
                    std::vector<RecordedObject>& objects, RecordingError& error);

// Reads the command line's `--json` output: a JSON array of bindings (or one
// binding object a line, as JSON Lines) with "oid", "type" and "hex" (the
// value's content octets), the way the command line writes them. Exceptions
// are skipped. Sorted, each object once, as above.
bool ReadJsonOutput(std::string_view text, const std::string& file,
                    std::vector<RecordedObject>& objects, RecordingError& error);

// The record's text of a Counter64: its content octets, big-endian, as few
// as hold the value, with a zero in front when the first has its top bit set.
std::string Counter64Text(uint64_t value);

// Sorts objects by identifier and keeps one of each (the last of equal ones).
void SortRecording(std::vector<RecordedObject>& objects);

// The first object whose identifier is greater than oid (GETNEXT), or
// objects.size(); objects sorted.
size_t NextRecorded(const std::vector<RecordedObject>& objects, const OidArcs& oid);
// The object with exactly this identifier, or nullptr; objects sorted.
const RecordedObject* FindRecorded(const std::vector<RecordedObject>& objects, const OidArcs& oid);

// Replaces what tells the source apart with consistent stand-ins: every IPv4
// address (IpAddress values, and the same four arcs inside identifiers) by one
// of 198.18.0.0/15, each address always by the same one; MAC addresses
// (six-octet physical addresses) by locally administered ones; the system's
// name, contact and location, descriptions of the system, interfaces and
// physical entities, aliases and serial numbers by neutral texts; and every
// further occurrence of a replaced name or address text inside other strings.
// words are further texts to remove wherever they appear (such as the host
// name the recording was made from).
void AnonymizeRecording(std::vector<RecordedObject>& objects,
                        const std::vector<std::string>& words = {});

}  // namespace kelvast
