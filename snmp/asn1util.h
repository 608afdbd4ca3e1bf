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

// Reads a 32-bit number from a text. Leading blanks (0x20 only) are skipped; then
// either an optional sign and decimal digits in the int32 range, or one of the
// prefixes "$", "x", "X", "0x", "0X" and hex digits up to FFFFFFFF (taken as a 32-bit
// pattern). Nothing may follow the digits. Every other text reads as 0.
int32_t ReadNumber(const std::string& text);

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
