// The message record and the community-based wire format (versions 1 and 2c, and
// the version-1 trap). The version-3 frame lives in snmpsend_v3.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/digest.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A dotted quad always gives four bytes, written to dst: the first four pieces
// between dots, each trimmed and read as a number of which the low 8 bits
// count; a missing piece gives 0 and pieces after the fourth are ignored.
void PutDottedQuad(char* dst, std::string_view text) {
  size_t start = 0;
  for (int k = 0; k < 4; ++k) {
    if (start > text.size()) {
      dst[k] = 0;
      continue;
    }
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    const uint32_t n =
        static_cast<uint32_t>(ReadNumberView(TrimBlanks(text.substr(start, dot - start))));
    dst[k] = static_cast<char>(n & 0xFF);
    start = dot + 1;
  }
}

// The message is written with plain stores into a buffer that is large enough
// by construction: each part's upper bound is added up before anything is
// written. These are the bounds.

// An item header: the tag octet and at most nine length octets.
constexpr size_t kHeaderRoom = 10;
// An INTEGER, Counter32, Gauge32 or TimeTicks item: tag, length, at most five
// octets (four for an INTEGER, five for an unsigned value from 80000000 on).
constexpr size_t kNumberItemRoom = 7;

// One binding: three headers, the name's octets and the value's. A value's
// content is the text's own bytes, an object identifier made from it, or at
// most five octets of a number or an address.
size_t BindingBound(const TSNMPMib& mib) {
  const size_t text = mib.ValueText.size();
  const size_t value =
      mib.ValueTag == BerTag::ObjectId ? OidToBerBound(text) : std::max<size_t>(text, 5);
  return 3 * kHeaderRoom + OidToBerBound(mib.OidText.size()) + value;
}

// Writes an item header at dst; gives its size.
size_t PutHeader(char* dst, int tag, size_t length) {
  dst[0] = static_cast<char>(static_cast<unsigned>(tag) & 0xFF);
  return 1 + PutBerLength(dst + 1, length);
}

// Completes an item whose content of the given length was written at dst + 2,
// where it follows a header with a one-octet length: writes the header and,
// when the length needs the long form, first moves the content up to make room
// (dst must have kHeaderRoom + length octets). Gives the item's size.
size_t FinishItem(char* dst, int tag, size_t length) {
  if (length >= 0x80) {
    const size_t header = 1 + BerLengthSize(length);
    std::memmove(dst + header, dst + 2, length);
    return PutHeader(dst, tag, length) + length;
  }
  dst[0] = static_cast<char>(static_cast<unsigned>(tag) & 0xFF);
  dst[1] = static_cast<char>(length);
  return 2 + length;
}

// Whole INTEGER-like items (at most kNumberItemRoom octets).
size_t PutIntegerItem(char* dst, int tag, int32_t value) {
  return FinishItem(dst, tag, PutBerInteger(dst + 2, value));
}
size_t PutUnsignedItem(char* dst, int tag, uint32_t value) {
  return FinishItem(dst, tag, PutBerUnsigned(dst + 2, value));
}

// An OBJECT IDENTIFIER item made from a dotted text (at most kHeaderRoom +
// OidToBerBound(text.size()) octets).
size_t PutOidItem(char* dst, int tag, std::string_view text) {
  return FinishItem(dst, tag, PutOidToBer(dst + 2, text));
}

// One binding: SEQUENCE of the name and the value item (at most BindingBound
// octets). The name comes from the list's encoder, which reuses what the names
// before it share with it. The value's content by its tag; the tag octet is
// the low 8 bits of ValueTag, while the content rule goes by the whole number.
size_t PutBinding(char* dst, const TSNMPMib& mib, BerOidEncoder& names) {
  char* const name = dst + 2;
  const std::string_view octets = names.Encode(mib.OidText);
  const size_t nameHeader = PutHeader(name, BerTag::ObjectId, octets.size());
  std::memcpy(name + nameHeader, octets.data(), octets.size());
  const size_t nameSize = nameHeader + octets.size();
  char* const value = name + nameSize;
  size_t valueSize = 0;
  switch (mib.ValueTag) {
    case BerTag::Integer:
      valueSize = PutIntegerItem(value, mib.ValueTag, ReadNumber(mib.ValueText));
      break;
    case BerTag::Null:
      valueSize = FinishItem(value, mib.ValueTag, 0);
      break;
    case BerTag::ObjectId:
      valueSize = PutOidItem(value, mib.ValueTag, mib.ValueText);
      break;
    case BerTag::IpAddress:
      PutDottedQuad(value + 2, mib.ValueText);
      valueSize = FinishItem(value, mib.ValueTag, 4);
      break;
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
      // Unsigned decimal, or the signed and hex forms of older texts.
      valueSize = PutUnsignedItem(value, mib.ValueTag, ReadUnsigned(mib.ValueText));
      break;
    default: {
      // The length is known: the header goes first, the bytes straight after.
      const size_t header = PutHeader(value, mib.ValueTag, mib.ValueText.size());
      if (!mib.ValueText.empty())
        std::memcpy(value + header, mib.ValueText.data(), mib.ValueText.size());
      valueSize = header + mib.ValueText.size();
      break;
    }
  }
  return FinishItem(dst, BerTag::Sequence, nameSize + valueSize);
}

// Reads the next item and gives its text read as a number.
int32_t ReadNumberItem(size_t& pos, const std::string& buffer) {
  return BerItemNumber(buffer, BerReadHeader(pos, buffer));
}

// After BerReadHeader of a constructed item, which leaves pos on its first inner
// item: moves pos past the whole item (when its content lies in the buffer).
void SkipContent(const BerItem& item, size_t& pos) {
  if ((item.tag & 0x20) && item.hasContent) pos = item.contentPos + item.length;
}

// Reads the next item's text into out.
void ReadTextItem(size_t& pos, const std::string& buffer, std::string& out) {
  BerItemText(buffer, BerReadHeader(pos, buffer), out);
}

}  // namespace

TSNMPRec::TSNMPRec() {
  Reset();
  ID = 1;
  MaxSize = 1472;
}

TSNMPRec::~TSNMPRec() {
  // Bindings (and the emptied ones kept for reuse) are freed first to last,
  // then the list.
  for (auto& mib : FVariables) mib.reset();
  WipeSecret(Password);
  WipeSecret(PrivPassword);
}

void TSNMPRec::Reset() {
  Version = 0;
  PDUType = 0;
  ErrorStatus = 0;
  ErrorIndex = 0;
  Community = "meadow";
  ClearBindings();
  Flags = TV3Flags::NoAuthNoPriv;
  FlagReportable = false;
  ContextEngineID.clear();
  ContextName.clear();
  AuthMode = TV3Auth::AuthMD5;
  AuthEngineID.clear();
  AuthEngineBoots = 0;
  AuthEngineTime = 0;
  AuthEngineTimeStamp = 0;
  UserName.clear();
  WipeSecret(Password);
  AuthKey.clear();
  PrivKey.clear();
  OldTrapEnterprise.clear();
  OldTrapHost.clear();
  OldTrapGen = 0;
  OldTrapSpec = 0;
  OldTrapTimeTicks = 0;
  PrivMode = TV3Priv::PrivAES;
  WipeSecret(PrivPassword);
  FKeyCache.reset();
  FEncryptedPdu.clear();
  FEncryptedPos = 0;
  FSecurityError.clear();
  FNextMsgID.reset();
}

void TSNMPRec::ClearBindings() {
  // Every binding loses its content; the objects stay for the next list.
  for (size_t i = 0; i < FVariableCount; ++i) {
    TSNMPMib& mib = *FVariables[i];
    mib.OidText.clear();
    mib.ValueText.clear();
    mib.ValueTag = 0;
  }
  FVariableCount = 0;
}

TSNMPMib& TSNMPRec::NewBinding() {
  if (FVariableCount == FVariables.size()) FVariables.push_back(std::make_unique<TSNMPMib>());
  return *FVariables[FVariableCount++];
}

void TSNMPRec::AddVariable(const std::string& oid, const std::string& value, int32_t valueTag) {
  TSNMPMib& mib = NewBinding();
  mib.OidText = oid;
  mib.ValueText = value;
  mib.ValueTag = valueTag;
}

void CopyBindings(const TSNMPRec& from, TSNMPRec& to) {
  for (int32_t i = 0; i < from.VariableCount(); ++i) {
    const TSNMPMib& b = from.Variable(i);
    to.AddVariable(b.OidText, b.ValueText, b.ValueTag);
  }
}

int32_t TSNMPRec::VariableCount() const {
  return static_cast<int32_t>(FVariableCount);
}

const TSNMPMib& TSNMPRec::Variable(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FVariableCount)
    throw std::out_of_range("TSNMPRec::Variable: no binding at this index");
  return *FVariables[static_cast<size_t>(index)];
}

std::string TSNMPRec::FindValue(const std::string& oid) const {
  for (size_t i = 0; i < FVariableCount; ++i) {
    if (FVariables[i]->OidText == oid) return FVariables[i]->ValueText;
  }
  return std::string();
}

// The message is made in FBuildBuffer, sized beforehand from each part's
// bound, and copied once into the string returned. The PDU's fields and the
// bindings are written first, after room for what goes in front of them; that
// gives every length, and the headers, the community and the version are then
// written backwards in front of their contents.
std::string TSNMPRec::BuildPacket() {
  const bool trap = PDUType == PduType::Trap;
  const size_t fieldsBound =
      trap ? kHeaderRoom + OidToBerBound(OldTrapEnterprise.size()) + 4 * kNumberItemRoom
           : 3 * kNumberItemRoom;
  // Message header, version, community header and bytes, PDU header.
  const size_t headBound = 3 * kHeaderRoom + kNumberItemRoom + Community.size();
  size_t bound = headBound + fieldsBound + kHeaderRoom;
  for (size_t i = 0; i < FVariableCount; ++i) bound += BindingBound(*FVariables[i]);
  if (FBuildBuffer.size() < bound) FBuildBuffer.resize(bound);

  char* const fields = FBuildBuffer.data() + headBound;
  char* p = fields;
  if (trap) {
    p += PutOidItem(p, BerTag::ObjectId, OldTrapEnterprise);
    PutDottedQuad(p + 2, OldTrapHost);
    p += FinishItem(p, BerTag::IpAddress, 4);
    p += PutIntegerItem(p, BerTag::Integer, OldTrapGen);
    p += PutIntegerItem(p, BerTag::Integer, OldTrapSpec);
    p += PutUnsignedItem(p, BerTag::TimeTicks, static_cast<uint32_t>(OldTrapTimeTicks));
  } else {
    p += PutIntegerItem(p, BerTag::Integer, ID);
    p += PutIntegerItem(p, BerTag::Integer, ErrorStatus);
    p += PutIntegerItem(p, BerTag::Integer, ErrorIndex);
  }
  const size_t fieldsSize = static_cast<size_t>(p - fields);
  // The bindings start after room for the list's header.
  char* const list = p + kHeaderRoom;
  p = list;
  BerOidEncoder names;
  for (size_t i = 0; i < FVariableCount; ++i) p += PutBinding(p, *FVariables[i], names);
  char* const end = p;
  const size_t listSize = static_cast<size_t>(end - list);

  // Backwards from the bindings: the list header, the fields moved up to it,
  // the PDU header.
  char* front = list - (1 + BerLengthSize(listSize));
  PutHeader(front, BerTag::Sequence, listSize);
  front -= fieldsSize;
  std::memmove(front, fields, fieldsSize);
  size_t content = static_cast<size_t>(end - front);
  front -= 1 + BerLengthSize(content);
  PutHeader(front, PDUType, content);

  std::string out;
  if (Version != SnmpVersion::V3) {
    // The community, the version and the message header.
    front -= Community.size();
    if (!Community.empty()) std::memcpy(front, Community.data(), Community.size());
    front -= 1 + BerLengthSize(Community.size());
    PutHeader(front, BerTag::OctetString, Community.size());
    char version[kNumberItemRoom];
    const size_t versionSize = PutIntegerItem(version, BerTag::Integer, Version);
    front -= versionSize;
    std::memcpy(front, version, versionSize);
    content = static_cast<size_t>(end - front);
    front -= 1 + BerLengthSize(content);
    PutHeader(front, BerTag::Sequence, content);
    out.assign(front, static_cast<size_t>(end - front));
  } else {
    out = BuildV3(std::string(front, static_cast<size_t>(end - front)));
  }
  // The message carries the old ID; the next one gets the following number.
  ID = static_cast<int32_t>(static_cast<uint32_t>(ID) + 1u);
  return out;
}

bool TSNMPRec::ParsePacket(const std::string& buffer) {
  // A message that does not decode leaves nothing of it in the record, the
  // request-id and message size it may have read included.
  const int32_t id = ID;
  const int32_t maxSize = MaxSize;
  Reset();
  FAuthParamsPos = 0;
  FMsgID = 0;
  if (buffer.size() < 2 || !(static_cast<uint8_t>(buffer[0]) & 0x20)) return false;

  size_t pos = 2;
  const uint32_t outerLength = BerDecodeLength(pos, buffer);
  if (static_cast<uint64_t>(buffer.size()) < static_cast<uint64_t>(outerLength) + 2) return false;

  Version = ReadNumberItem(pos, buffer);
  if (Version == SnmpVersion::V3) {
    ParseV3(buffer, pos);
  } else {
    ReadTextItem(pos, buffer, Community);
  }

  if (ParsePdu(buffer, pos, outerLength)) return true;
  ID = id;
  MaxSize = maxSize;
  return false;
}

bool TSNMPRec::ParsePdu(const std::string& buffer, size_t& pos, size_t end) {
  PDUType = BerReadHeader(pos, buffer).tag;
  if (PDUType == PduType::Trap) {
    BerValueText(buffer, BerReadHeader(pos, buffer), OldTrapEnterprise);
    BerValueText(buffer, BerReadHeader(pos, buffer), OldTrapHost);
    // The numbers of the header have no text that could say they are
    // malformed: a trap whose numbers do not fit their types is refused.
    int32_t* const numbers[] = {&OldTrapGen, &OldTrapSpec, &OldTrapTimeTicks};
    for (int32_t* number : numbers) {
      const BerItem item = BerReadHeader(pos, buffer);
      if (item.hasContent &&
          BerContentMalformed(
              item.tag, std::string_view(buffer.data() + (item.contentPos - 1), item.length))) {
        // As every message that does not decode: nothing of it is kept.
        Reset();
        return false;
      }
      *number = BerItemNumber(buffer, item);
    }
  } else {
    ID = ReadNumberItem(pos, buffer);
    ErrorStatus = ReadNumberItem(pos, buffer);
    ErrorIndex = ReadNumberItem(pos, buffer);
  }

  // The header of the variable-binding list. In a well-formed list a binding
  // takes at least six octets (30 04 06 00 05 00), so a length that lies within
  // the buffer sizes the list once (only a hint: the loop does not rely on it).
  const BerItem list = BerReadHeader(pos, buffer);
  if (list.hasContent) FVariables.reserve(list.length / 6);
  // The buffer holds at least end + 2 bytes, so while pos < end at least three
  // bytes remain and every read moves the position on. Each text
  // is written into the binding's own string, reusing its storage; the names
  // go through one decoder, which reuses what they share with the name before.
  //
  // A name or value that is a constructed item (a SEQUENCE where a value
  // belongs, say) is one item: its text is its content, and the next binding
  // starts after it. Descending into it instead would make every level of a
  // nest a binding holding a copy of the rest of the buffer, which grows with
  // the square of the datagram; this way each octet is copied at most once.
  BerOidDecoder names;
  while (pos < end) {
    BerReadHeader(pos, buffer);  // header of the binding
    TSNMPMib& mib = NewBinding();
    const BerItem name = BerReadHeader(pos, buffer);
    if (name.tag == BerTag::ObjectId && name.hasContent) {
      names.Decode(std::string_view(buffer.data() + (name.contentPos - 1), name.length),
                   mib.OidText);
    } else {
      BerItemText(buffer, name, mib.OidText);
      SkipContent(name, pos);
    }
    const BerItem value = BerReadHeader(pos, buffer);
    BerValueText(buffer, value, mib.ValueText);
    SkipContent(value, pos);
    mib.ValueTag = value.tag;
  }
  return true;
}

bool TSNMPRec::ParseScopedPdu(const std::string& plain) {
  // The plain text must be one SEQUENCE that fits (DES may add padding after
  // it). Under a wrong key it almost never is.
  if (plain.size() < 2 || static_cast<uint8_t>(plain[0]) != BerTag::Sequence) return false;
  size_t pos = 2;
  const uint64_t length = BerDecodeLength(pos, plain);
  if (pos - 1 > plain.size() || length > plain.size() - (pos - 1)) return false;
  const std::string scoped = plain.substr(0, pos - 1 + static_cast<size_t>(length));
  ClearBindings();
  FEncryptedPdu.clear();
  FEncryptedPos = 0;
  ReadTextItem(pos, scoped, ContextEngineID);
  ReadTextItem(pos, scoped, ContextName);
  // The same bound as a whole message's: the scoped PDU's content length.
  return ParsePdu(scoped, pos, static_cast<size_t>(length)) && PDUType >= PduType::GetRequest &&
         PDUType <= PduType::Report;
}

}  // namespace kelvast