// Object identifiers for the command line: checking what the user typed, the
// text the codec needs, and ordering the identifiers an agent returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvast::cli {

using OidArcs = std::vector<uint32_t>;

// Reads an object identifier typed by the user: dotted decimal arcs, with an
// optional leading dot as the usual tools accept it. At least two arcs, the
// first 0, 1 or 2, the second below 40 unless the first is 2, each arc at most
// 4294967295, at most 128 arcs. False when the text is anything else.
bool ParseUserOid(const std::string& text, OidArcs& arcs);

// The dotted text that the codec encodes to exactly these arcs. The codec reads
// each arc as a signed 32-bit number, so arcs above 2147483647 are written as
// the negative number with the same 32 bits.
std::string CodecOidText(const OidArcs& arcs);

// The arcs of an object identifier text that the codec decoded. The codec splits
// the first sub-identifier by plain division by 40 and prints arcs of 2^31 or
// more as negative numbers; both are undone here, so 2.100 reads back as 2.100
// and an arc of 4294967295 as 4294967295.
OidArcs ArcsFromCodec(const std::string& text);

// Dotted decimal text of the arcs, without a leading dot.
std::string OidText(const OidArcs& arcs);

// True when oid lies inside the subtree rooted at root (root itself excluded).
bool IsUnder(const OidArcs& oid, const OidArcs& root);

}  // namespace kelvast::cli
