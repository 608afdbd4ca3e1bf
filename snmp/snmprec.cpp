// The message record and the community-based wire format (versions 1 and 2c, and
// the version-1 trap). The version-3 frame lives in snmpsend_v3.cpp.
#include <cstdint>
#include <string>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace {

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A dotted quad always gives four bytes: the first four pieces between dots,
// each trimmed and read as a number of which the low 8 bits count; a missing
// piece gives 0 and pieces after the fourth are ignored.
std::string DottedQuadToBytes(const std::string& text) {
  std::string out(4, '\0');
  size_t start = 0;
  for (int k = 0; k < 4 && start <= text.size(); ++k) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    const uint32_t n =
        static_cast<uint32_t>(ReadNumber(TrimBlanks(text.substr(start, dot - start))));
    out[k] = static_cast<char>(n & 0xFF);
    start = dot + 1;
  }
  return out;
}

std::string EncodeValue(const TSNMPMib& mib) {
  switch (mib.ValueTag) {
    case BerTag::Integer:
      return BerEncodeInteger(ReadNumber(mib.ValueText));
    case BerTag::Null:
      return std::string();
    case BerTag::ObjectId:
      return OidToBer(mib.ValueText);
    case BerTag::IpAddress:
      return DottedQuadToBytes(mib.ValueText);
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
      return BerEncodeUnsigned(static_cast<uint32_t>(ReadNumber(mib.ValueText)));
    default:
      return mib.ValueText;
  }
}

// Reads the next item and gives its text read as a number.
int32_t ReadNumberItem(size_t& pos, const std::string& buffer) {
  int tag = 0;
  return ReadNumber(BerReadItem(pos, buffer, tag));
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

std::string TSNMPRec::BuildPacket() {
  std::string bindings;
  for (const auto& mib : FVariables) {
    const std::string name = BerObject(OidToBer(mib->OidText), BerTag::ObjectId);
    bindings += BerObject(name + BerObject(EncodeValue(*mib), mib->ValueTag), BerTag::Sequence);
  }
  const std::string varBindList = BerObject(bindings, BerTag::Sequence);

  std::string content;
  if (PDUType == PduType::Trap) {
    content =
        BerObject(OidToBer(OldTrapEnterprise), BerTag::ObjectId) +
        BerObject(DottedQuadToBytes(OldTrapHost), BerTag::IpAddress) +
        BerObject(BerEncodeInteger(OldTrapGen), BerTag::Integer) +
        BerObject(BerEncodeInteger(OldTrapSpec), BerTag::Integer) +
        BerObject(BerEncodeUnsigned(static_cast<uint32_t>(OldTrapTimeTicks)), BerTag::TimeTicks);
  } else {
    content = BerObject(BerEncodeInteger(ID), BerTag::Integer) +
              BerObject(BerEncodeInteger(ErrorStatus), BerTag::Integer) +
              BerObject(BerEncodeInteger(ErrorIndex), BerTag::Integer);
  }
  const std::string pdu = BerObject(content + varBindList, PDUType);

  std::string message;
  if (Version == SnmpVersion::V3) {
    message = BuildV3(pdu);
  } else {
    message = BerObject(BerObject(BerEncodeInteger(Version), BerTag::Integer) +
                            BerObject(Community, BerTag::OctetString) + pdu,
                        BerTag::Sequence);
  }
  // The message carries the old ID; the next one gets the following number.
  ID = static_cast<int32_t>(static_cast<uint32_t>(ID) + 1u);
  return message;
}

bool TSNMPRec::ParsePacket(const std::string& buffer) {
  Reset();
  FAuthParamsPos = 0;
  FMsgID = 0;
  if (buffer.size() < 2 || !(static_cast<uint8_t>(buffer[0]) & 0x20)) return false;

  size_t pos = 2;
  const uint32_t outerLength = BerDecodeLength(pos, buffer);
  if (static_cast<uint64_t>(buffer.size()) < static_cast<uint64_t>(outerLength) + 2) return false;

  int tag = 0;
  Version = ReadNumberItem(pos, buffer);
  if (Version == SnmpVersion::V3) {
    ParseV3(buffer, pos);
  } else {
    Community = BerReadItem(pos, buffer, tag);
  }

  BerReadItem(pos, buffer, tag);
  PDUType = tag;
  if (PDUType == PduType::Trap) {
    OldTrapEnterprise = BerReadItem(pos, buffer, tag);
    OldTrapHost = BerReadItem(pos, buffer, tag);
    OldTrapGen = ReadNumberItem(pos, buffer);
    OldTrapSpec = ReadNumberItem(pos, buffer);
    OldTrapTimeTicks = ReadNumberItem(pos, buffer);
  } else {
    ID = ReadNumberItem(pos, buffer);
    ErrorStatus = ReadNumberItem(pos, buffer);
    ErrorIndex = ReadNumberItem(pos, buffer);
  }

  BerReadItem(pos, buffer, tag);  // header of the variable-binding list
  // The buffer holds at least outerLength + 2 bytes, so while pos < outerLength at
  // least three bytes remain and every read moves the position on.
  while (pos < outerLength) {
    BerReadItem(pos, buffer, tag);  // header of the binding
    const std::string name = BerReadItem(pos, buffer, tag);
    int valueTag = 0;
    const std::string value = BerReadItem(pos, buffer, valueTag);
    AddVariable(name, value, valueTag);
  }
  return true;
}
