// The message record and the community-based wire format (versions 1 and 2c, and
// the version-1 trap). The version-3 frame lives in snmpsend_v3.cpp.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A dotted quad always gives four bytes: the first four pieces between dots,
// each trimmed and read as a number of which the low 8 bits count; a missing
// piece gives 0 and pieces after the fourth are ignored.
void AppendDottedQuad(std::string& out, std::string_view text) {
  char quad[4] = {0, 0, 0, 0};
  size_t start = 0;
  for (int k = 0; k < 4 && start <= text.size(); ++k) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    const uint32_t n =
        static_cast<uint32_t>(ReadNumberView(TrimBlanks(text.substr(start, dot - start))));
    quad[k] = static_cast<char>(n & 0xFF);
    start = dot + 1;
  }
  out.append(quad, 4);
}

// The number of octets BerEncodeLength gives for a length.
size_t LengthSize(size_t length) {
  size_t n = 1;
  if (length >= 0x80)
    for (; length != 0; length >>= 8) ++n;
  return n;
}

// The content octets of an OBJECT IDENTIFIER made from a text: on the stack
// for usual texts, in a string for long ones.
class OidContent {
 public:
  explicit OidContent(std::string_view text) {
    if (text.size() <= kStack) {
      FLength = PutOidToBer(FOctets, text);
      FData = FOctets;
    } else {
      AppendOidToBer(FLong, text);
      FLength = FLong.size();
      FData = FLong.data();
    }
  }
  std::string_view View() const { return std::string_view(FData, FLength); }

 private:
  static constexpr size_t kStack = 64;
  char FOctets[OidToBerBound(kStack)];
  std::string FLong;
  const char* FData;
  size_t FLength;
};

// Appends one binding: SEQUENCE of the name and the value item. The contents
// are made first, so every length is known before its header is written.
void AppendBinding(std::string& out, const TSNMPMib& mib) {
  const OidContent name(mib.OidText);
  char small[5];
  std::string_view value;
  std::optional<OidContent> oidValue;
  switch (mib.ValueTag) {
    case BerTag::Integer: {
      std::string octets;  // at most five octets: no allocation
      AppendBerInteger(octets, ReadNumber(mib.ValueText));
      std::memcpy(small, octets.data(), octets.size());
      value = std::string_view(small, octets.size());
      break;
    }
    case BerTag::Null:
      break;
    case BerTag::ObjectId:
      oidValue.emplace(mib.ValueText);
      value = oidValue->View();
      break;
    case BerTag::IpAddress: {
      std::string octets;
      AppendDottedQuad(octets, mib.ValueText);
      std::memcpy(small, octets.data(), 4);
      value = std::string_view(small, 4);
      break;
    }
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks: {
      std::string octets;
      AppendBerUnsigned(octets, static_cast<uint32_t>(ReadNumber(mib.ValueText)));
      std::memcpy(small, octets.data(), octets.size());
      value = std::string_view(small, octets.size());
      break;
    }
    default:
      value = mib.ValueText;
      break;
  }
  const std::string_view nameOctets = name.View();
  const size_t nameItem = 1 + LengthSize(nameOctets.size()) + nameOctets.size();
  const size_t valueItem = 1 + LengthSize(value.size()) + value.size();
  out += static_cast<char>(BerTag::Sequence);
  AppendBerLength(out, nameItem + valueItem);
  out += static_cast<char>(BerTag::ObjectId);
  AppendBerLength(out, nameOctets.size());
  out += nameOctets;
  out += static_cast<char>(static_cast<unsigned>(mib.ValueTag) & 0xFF);
  AppendBerLength(out, value.size());
  out += value;
}

// Appends a whole INTEGER-like item: tag, length, content. The content is at
// most five octets, so it is made on the stack.
void AppendNumberItem(std::string& out, int tag, int32_t value, bool isUnsigned) {
  std::string content;  // short: stays in the string's own storage
  if (isUnsigned) {
    AppendBerUnsigned(content, static_cast<uint32_t>(value));
  } else {
    AppendBerInteger(content, value);
  }
  out += static_cast<char>(tag);
  out += static_cast<char>(content.size());
  out += content;
}

// Reads the next item and gives its text read as a number.
int32_t ReadNumberItem(size_t& pos, const std::string& buffer) {
  return BerItemNumber(buffer, BerReadHeader(pos, buffer));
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
  // Bindings are freed first to last, then the list.
  for (auto& mib : FVariables) mib.reset();
}

void TSNMPRec::Reset() {
  Version = 0;
  PDUType = 0;
  ErrorStatus = 0;
  ErrorIndex = 0;
  Community = "meadow";
  for (auto& mib : FVariables) mib.reset();
  FVariables.clear();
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
  Password.clear();
  AuthKey.clear();
  PrivKey.clear();
  OldTrapEnterprise.clear();
  OldTrapHost.clear();
  OldTrapGen = 0;
  OldTrapSpec = 0;
  OldTrapTimeTicks = 0;
}

void TSNMPRec::AddVariable(const std::string& oid, const std::string& value, int32_t valueTag) {
  auto mib = std::make_unique<TSNMPMib>();
  mib->OidText = oid;
  mib->ValueText = value;
  mib->ValueTag = valueTag;
  FVariables.push_back(std::move(mib));
}

int32_t TSNMPRec::VariableCount() const {
  return static_cast<int32_t>(FVariables.size());
}

const TSNMPMib& TSNMPRec::Variable(int32_t index) const {
  return *FVariables.at(static_cast<size_t>(index));
}

std::string TSNMPRec::FindValue(const std::string& oid) const {
  for (const auto& mib : FVariables) {
    if (mib->OidText == oid) return mib->ValueText;
  }
  return std::string();
}

// The message is built in one buffer: each item's content is appended first,
// then BerWrapItem puts the item's tag and length in front of it.
std::string TSNMPRec::BuildPacket() {
  size_t estimate = 64 + Community.size();
  for (const auto& mib : FVariables) estimate += mib->OidText.size() + mib->ValueText.size() + 16;
  std::string out;
  out.reserve(estimate);

  if (Version != SnmpVersion::V3) {
    AppendNumberItem(out, BerTag::Integer, Version, false);
    out += static_cast<char>(BerTag::OctetString);
    AppendBerLength(out, Community.size());
    out += Community;
  }

  const size_t pduStart = out.size();
  if (PDUType == PduType::Trap) {
    size_t item = out.size();
    AppendOidToBer(out, OldTrapEnterprise);
    BerWrapItem(out, item, BerTag::ObjectId);
    out += static_cast<char>(BerTag::IpAddress);
    out += '\x04';
    AppendDottedQuad(out, OldTrapHost);
    AppendNumberItem(out, BerTag::Integer, OldTrapGen, false);
    AppendNumberItem(out, BerTag::Integer, OldTrapSpec, false);
    AppendNumberItem(out, BerTag::TimeTicks, OldTrapTimeTicks, true);
  } else {
    AppendNumberItem(out, BerTag::Integer, ID, false);
    AppendNumberItem(out, BerTag::Integer, ErrorStatus, false);
    AppendNumberItem(out, BerTag::Integer, ErrorIndex, false);
  }

  const size_t listStart = out.size();
  for (const auto& mib : FVariables) AppendBinding(out, *mib);
  BerWrapItem(out, listStart, BerTag::Sequence);
  BerWrapItem(out, pduStart, PDUType);

  if (Version == SnmpVersion::V3) {
    out = BuildV3(out);
  } else {
    BerWrapItem(out, 0, BerTag::Sequence);
  }
  // The message carries the old ID; the next one gets the following number.
  ID = static_cast<int32_t>(static_cast<uint32_t>(ID) + 1u);
  return out;
}

bool TSNMPRec::ParsePacket(const std::string& buffer) {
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

  PDUType = BerReadHeader(pos, buffer).tag;
  if (PDUType == PduType::Trap) {
    ReadTextItem(pos, buffer, OldTrapEnterprise);
    ReadTextItem(pos, buffer, OldTrapHost);
    OldTrapGen = ReadNumberItem(pos, buffer);
    OldTrapSpec = ReadNumberItem(pos, buffer);
    OldTrapTimeTicks = ReadNumberItem(pos, buffer);
  } else {
    ID = ReadNumberItem(pos, buffer);
    ErrorStatus = ReadNumberItem(pos, buffer);
    ErrorIndex = ReadNumberItem(pos, buffer);
  }

  BerReadHeader(pos, buffer);  // header of the variable-binding list
  // The buffer holds at least outerLength + 2 bytes, so while pos < outerLength at
  // least three bytes remain and every read moves the position on.
  while (pos < outerLength) {
    BerReadHeader(pos, buffer);  // header of the binding
    auto mib = std::make_unique<TSNMPMib>();
    ReadTextItem(pos, buffer, mib->OidText);
    const BerItem value = BerReadHeader(pos, buffer);
    BerItemText(buffer, value, mib->ValueText);
    mib->ValueTag = value.tag;
    FVariables.push_back(std::move(mib));
  }
  return true;
}
