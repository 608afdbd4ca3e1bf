// BER codec: lengths, integers, items and object identifiers as SNMP uses them.
//
// Byte strings are std::string (any byte, 0 included). Positions are 1-based:
// position 1 is the first octet and size()+1 lies just past the end. The reading
// operations take a position in and leave it just after what they consumed.
// Malformed input never raises anything and never makes a read outside a buffer;
// it only shows in what the functions return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvast {

// Well-known value types (the tag octet of the item a value was read from).
namespace BerTag {
constexpr int Integer = 0x02;
constexpr int OctetString = 0x04;
constexpr int Null = 0x05;
constexpr int ObjectId = 0x06;
constexpr int Sequence = 0x30;
constexpr int IpAddress = 0x40;
constexpr int Counter32 = 0x41;
constexpr int Gauge32 = 0x42;
constexpr int TimeTicks = 0x43;
constexpr int Opaque = 0x44;
constexpr int Counter64 = 0x46;
}  // namespace BerTag

// Reads a 32-bit number from a text. Leading blanks (0x20 only) are skipped; then
// either an optional sign and decimal digits in the int32 range, or one of the
// prefixes "$", "x", "X", "0x", "0X" and hex digits up to FFFFFFFF (taken as a 32-bit
// pattern). Nothing may follow the digits. Every other text reads as 0.
int32_t ReadNumber(const std::string& text);

// Reads the 32-bit value of a Counter32, Gauge32 or TimeTicks from a text:
// unsigned decimal digits up to 4294967295 (after blanks, as above), or any
// form that ReadNumber takes, as the 32-bit pattern of what it reads (so -1 and
// $FFFFFFFF give 4294967295 too). Every other text reads as 0.
uint32_t ReadUnsigned(const std::string& text);
uint32_t ReadUnsignedView(std::string_view text);

// Decimal text of a signed 32-bit integer.
std::string IntToText(int32_t value);

std::string BerEncodeLength(uint64_t length);
uint32_t BerDecodeLength(size_t& pos, const std::string& buffer);
std::string BerEncodeInteger(int32_t value);
std::string BerEncodeUnsigned(uint32_t value);
std::string BerObject(const std::string& content, int tag);
std::string BerReadItem(size_t& pos, const std::string& buffer, int& valueType);
std::string OidToBer(const std::string& oid);
std::string BerToOid(const std::string& content);
std::string BerEncodeSubIdentifier(int32_t value);
int32_t BerDecodeSubIdentifier(size_t& pos, const std::string& content);
int32_t TakeFirstArc(std::string& text);

// The same operations in a form that works inside one buffer, for the message
// encoder and decoder: no intermediate strings, and the same octets and texts as
// the functions above.

// ReadNumber of a part of a text.
int32_t ReadNumberView(std::string_view text);

// What OidToBer gives, written to dst, which must hold OidToBerBound(oid.size())
// octets; gives the number of octets written.
constexpr size_t OidToBerBound(size_t textLength) {
  // At most textLength + 1 arcs, the first two sharing one sub-identifier of
  // at most five octets.
  return 5 * (textLength + 2);
}
size_t PutOidToBer(char* dst, std::string_view oid);

// Room for the dotted text of an OBJECT IDENTIFIER content of n octets.
constexpr size_t OidTextBound(size_t n) {
  // At most n sub-identifiers, the first giving two arcs; each arc is at most
  // eleven characters and a dot.
  return 12 * (n + 1);
}

// OidToBer for a series of texts, such as the names of a binding list, which
// often begin alike (a table's column and row differ only at the end): the
// whole arcs that a text shares with the previous one keep the octets made for
// them instead of being read again. The octets are the same as OidToBer's.
// The previous text is looked at, not copied: it must stay unchanged until the
// next call.
class BerOidEncoder {
 public:
  // The octets of text, valid until the next call.
  std::string_view Encode(std::string_view text);

 private:
  static constexpr size_t kStack = 64;  // longer texts are not remembered
  static constexpr size_t kArcs = 32;   // arcs remembered per text
  char FOctets[OidToBerBound(kStack)];
  std::string FLong;
  std::string_view FText;
  // Entry i: where the text of the (i+2)-th arc ends and where its octets
  // end (entry 0 covers the first two arcs, which share a sub-identifier).
  uint32_t FTextEnd[kArcs];
  uint32_t FOctetEnd[kArcs];
  size_t FArcs = 0;
};

// BerToOid for a series of contents, the same way round: the whole
// sub-identifiers that a content shares with the previous one keep their text.
// The previous content must stay unchanged until the next call.
class BerOidDecoder {
 public:
  // Replaces out with the dotted text of content.
  void Decode(std::string_view content, std::string& out);

 private:
  static constexpr size_t kStack = 64;  // longer contents are not remembered
  static constexpr size_t kArcs = 32;   // sub-identifiers remembered per content
  char FText[OidTextBound(kStack)];
  std::string_view FContent;
  // Entry i: where the (i+1)-th sub-identifier's octets and its text end.
  uint32_t FOctetEnd[kArcs];
  uint32_t FTextEnd[kArcs];
  size_t FArcs = 0;
};

// The number of octets that BerEncodeLength gives for a length (1 to 9).
constexpr size_t BerLengthSize(uint64_t length) {
  size_t n = 1;
  if (length >= 0x80)
    for (; length != 0; length >>= 8) ++n;
  return n;
}
// Writes what BerEncodeLength gives to dst (BerLengthSize(length) octets) and
// gives their number.
inline size_t PutBerLength(char* dst, uint64_t length) {
  if (length < 0x80) {
    dst[0] = static_cast<char>(length);
    return 1;
  }
  const size_t octets = BerLengthSize(length) - 1;
  dst[0] = static_cast<char>(0x80 + octets);
  for (size_t k = 1; k <= octets; ++k) dst[k] = static_cast<char>(length >> (8 * (octets - k)));
  return octets + 1;
}
// Write what BerEncodeInteger (at most four octets) and BerEncodeUnsigned (at
// most five) give to dst and give their number.
size_t PutBerInteger(char* dst, int32_t value);
size_t PutBerUnsigned(char* dst, uint32_t value);

// One item as BerReadItem finds it, before its text is made.
struct BerItem {
  int tag = BerTag::Null;   // the value type that BerReadItem reports
  size_t contentPos = 0;    // 1-based position of the first content octet
  uint32_t length = 0;      // the length from the header
  bool hasContent = false;  // read, and the content lies within the buffer
};
// Reads an item's header and moves pos exactly as BerReadItem does.
BerItem BerReadHeader(size_t& pos, const std::string& buffer);
// Replaces out with the text that BerReadItem gives for the item.
void BerItemText(const std::string& buffer, const BerItem& item, std::string& out);

// The same for the value of a binding: a value whose content its type cannot
// hold (see BerContentMalformed) gets the text kMalformedText followed by its
// content octets in hex ("malformed: 01 02"), which reads as no number,
// address or identifier, instead of a plausible one.
void BerValueText(const std::string& buffer, const BerItem& item, std::string& out);
constexpr std::string_view kMalformedText = "malformed:";

// True when the content octets of a primitive item cannot be a value of its
// type: an INTEGER (also BOOLEAN, ENUMERATED) that is empty or outside the 32
// bits of Integer32; a Counter32, Gauge32 or TimeTicks that is empty or above
// 4294967295; a Counter64 that is empty or above 64 bits; an IpAddress of other than four
// octets; an OBJECT IDENTIFIER that is empty, has a sub-identifier beyond 32
// bits or ends inside one. Leading octets that only repeat the sign (00 before
// a number, FF before a negative INTEGER) are tolerated, as are unsigned
// values whose top bit a sender left unprefixed.
bool BerContentMalformed(int tag, std::string_view content);
// ReadNumber of that text, without making it where the tag allows; for
// Counter32, Gauge32 and TimeTicks, whose text is unsigned decimal, the 32-bit
// pattern of the number (ReadUnsigned of the text).
int32_t BerItemNumber(const std::string& buffer, const BerItem& item);

// The strict check of a message's form, for input from anyone on the network
// before it is decoded: every item has a one-octet tag and a definite length
// of at most four octets that ends within its container; the message is the
// version-1/2c layout (version, community, PDU) or the version-3 layout of RFC
// 3412 with the security parameters of RFC 3414 (engine ID and user name of
// at most 32 octets), its scoped PDU in plain or as an OCTET STRING; a PDU has
// the request or the version-1 trap layout and bindings of an OBJECT
// IDENTIFIER and one primitive value; nothing follows the message.
struct BerMessageForm {
  int64_t Version = -1;
  uint8_t Flags = 0;          // version 3: msgFlags
  int64_t SecurityModel = 0;  // version 3
  bool Encrypted = false;     // version 3: the scoped PDU is an OCTET STRING
};
bool BerMessageWellFormed(std::string_view message, BerMessageForm& form);
// The same for a decrypted scoped PDU: one SEQUENCE of the context engine ID,
// the context name and a PDU, with nothing after it.
bool BerScopedPduWellFormed(std::string_view scoped);

}  // namespace kelvast
