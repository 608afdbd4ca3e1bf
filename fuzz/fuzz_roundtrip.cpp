// BuildPacket -> ParsePacket round trip of records filled from the input. The
// record gets fields and bindings whose texts are in the form the decoder
// gives back (decimal numbers, canonical dotted object identifiers, dotted
// quads, raw octets), so decoding the built message must give every field and
// binding back unchanged; version-3 messages that are authenticated must also
// pass VerifyReplyDigest.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

std::string Bytes(FuzzedDataProvider& in, size_t most) {
  return in.ConsumeRandomLengthString(most);
}

// An object identifier in the dotted text that reading it back gives: a first
// arc 0..2, a second 0..39, and further arcs of any 32 bits, written signed.
std::string OidText(FuzzedDataProvider& in) {
  std::string text = IntToText(in.ConsumeIntegralInRange<int32_t>(0, 2)) + "." +
                     IntToText(in.ConsumeIntegralInRange<int32_t>(0, 39));
  const int arcs = in.ConsumeIntegralInRange<int>(0, 12);
  for (int k = 0; k < arcs; ++k) {
    const uint32_t arc = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 300)
                                          : in.ConsumeIntegral<uint32_t>();
    text += "." + IntToText(static_cast<int32_t>(arc));
  }
  return text;
}

std::string DottedQuad(FuzzedDataProvider& in) {
  std::string text;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) text += '.';
    text += IntToText(in.ConsumeIntegral<uint8_t>());
  }
  return text;
}

// A value of a primitive type whose text survives the trip: the tags with a
// conversion rule get a text in the decoder's form (Counter64 raw octets that
// hold a 64-bit number), every other tag raw octets.
// Tags 01 and 0A are left out: they are written raw but read as numbers.
void AddBinding(FuzzedDataProvider& in, TSNMPRec& rec) {
  static const int kTags[] = {BerTag::Integer,  BerTag::OctetString, BerTag::Null,
                              BerTag::ObjectId, BerTag::IpAddress,   BerTag::Counter32,
                              BerTag::Gauge32,  BerTag::TimeTicks,   BerTag::Opaque,
                              BerTag::Counter64};
  int tag = in.PickValueInArray(kTags);
  if (in.ConsumeBool()) {
    // Any other primitive tag: BIT STRING, the exceptions 80..82 and the rest.
    tag = in.ConsumeIntegral<uint8_t>() & ~0x20;
    if (tag == 0x01 || tag == 0x0A) tag = BerTag::OctetString;
  }
  const std::string oid = OidText(in);
  std::string value;
  switch (tag) {
    case BerTag::Integer:
      value = IntToText(in.ConsumeIntegral<int32_t>());
      break;
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
      value = std::to_string(in.ConsumeIntegral<uint32_t>());
      break;
    case BerTag::Null:
      break;
    case BerTag::ObjectId:
      value = OidText(in);
      break;
    case BerTag::IpAddress:
      value = DottedQuad(in);
      break;
    case BerTag::Counter64:
      // One to eight octets: an empty or longer content is malformed and reads
      // back as such.
      value = Bytes(in, 8);
      if (value.empty()) value.assign(1, '\0');
      break;
    default:
      value = Bytes(in, 300);
      break;
  }
  rec.AddVariable(oid, value, tag);
}

void CheckSameBindings(const TSNMPRec& a, const TSNMPRec& b) {
  FUZZ_CHECK(a.VariableCount() == b.VariableCount());
  for (int32_t i = 0; i < a.VariableCount(); ++i) {
    FUZZ_CHECK(a.Variable(i).OidText == b.Variable(i).OidText);
    FUZZ_CHECK(a.Variable(i).ValueText == b.Variable(i).ValueText);
    FUZZ_CHECK(a.Variable(i).ValueTag == b.Variable(i).ValueTag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed clock: the engine time estimate is then exactly AuthEngineTime.
  SetTickSource([] { return 5000u; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  TSNMPRec rec;

  const bool v3 = in.ConsumeBool();
  if (v3) {
    rec.Version = SnmpVersion::V3;
  } else {
    rec.Version = in.ConsumeIntegral<int32_t>();
    if (rec.Version == SnmpVersion::V3) rec.Version = SnmpVersion::V1;
  }
  // A PDU tag must be constructed for the decoder to step into it: the SNMP
  // PDUs mostly, sometimes any other tag with bit 0x20.
  rec.PDUType = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0xA0, 0xA8)
                                 : (in.ConsumeIntegral<uint8_t>() | 0x20);
  rec.ID = in.ConsumeIntegral<int32_t>();
  rec.ErrorStatus = in.ConsumeIntegral<int32_t>();
  rec.ErrorIndex = in.ConsumeIntegral<int32_t>();
  rec.Community = Bytes(in, 300);
  if (rec.PDUType == PduType::Trap) {
    rec.OldTrapEnterprise = OidText(in);
    rec.OldTrapHost = DottedQuad(in);
    rec.OldTrapGen = in.ConsumeIntegral<int32_t>();
    rec.OldTrapSpec = in.ConsumeIntegral<int32_t>();
    rec.OldTrapTimeTicks = in.ConsumeIntegral<int32_t>();
  }
  bool authenticated = false;
  if (v3) {
    rec.MaxSize = in.ConsumeIntegral<int32_t>();
    rec.FlagReportable = in.ConsumeBool();
    rec.AuthEngineID = Bytes(in, 40);
    rec.ContextEngineID = in.ConsumeBool() ? std::string() : Bytes(in, 40);
    rec.ContextName = Bytes(in, 40);
    rec.AuthEngineBoots = in.ConsumeIntegral<int32_t>();
    rec.AuthEngineTime = in.ConsumeIntegral<int32_t>();
    rec.AuthEngineTimeStamp = 5000u;
    rec.UserName = Bytes(in, 40);
    rec.AuthKey = Bytes(in, 20);
    rec.PrivKey = Bytes(in, 20);
    // Authentication derives a key from 1 MiB of password twice (encoding and
    // checking), so only a small share of the inputs take that path.
    if (in.ConsumeIntegral<uint8_t>() >= 240) {
      authenticated = true;
      rec.Flags = in.ConsumeBool() ? TV3Flags::AuthPriv : TV3Flags::AuthNoPriv;
      rec.AuthMode = in.ConsumeBool() ? TV3Auth::AuthSHA1 : TV3Auth::AuthMD5;
      rec.Password = Bytes(in, 30);
      if (rec.Password.empty()) rec.Password = "x";
    }
  }
  const int bindings = in.ConsumeIntegralInRange<int>(0, 20);
  for (int k = 0; k < bindings; ++k) AddBinding(in, rec);

  const int32_t id = rec.ID;
  const std::string message = rec.BuildPacket();
  FUZZ_CHECK(rec.ID == static_cast<int32_t>(static_cast<uint32_t>(id) + 1u));

  TSNMPRec back;
  back.ID = -5;
  FUZZ_CHECK(back.ParsePacket(message));
  FUZZ_CHECK(back.Version == rec.Version);
  FUZZ_CHECK(back.PDUType == (rec.PDUType & 0xFF));
  if (rec.PDUType == PduType::Trap) {
    FUZZ_CHECK(back.ID == -5);
    FUZZ_CHECK(back.ErrorStatus == 0 && back.ErrorIndex == 0);
    FUZZ_CHECK(back.OldTrapEnterprise == rec.OldTrapEnterprise);
    FUZZ_CHECK(back.OldTrapHost == rec.OldTrapHost);
    FUZZ_CHECK(back.OldTrapGen == rec.OldTrapGen);
    FUZZ_CHECK(back.OldTrapSpec == rec.OldTrapSpec);
    FUZZ_CHECK(back.OldTrapTimeTicks == rec.OldTrapTimeTicks);
  } else {
    FUZZ_CHECK(back.ID == id);
    FUZZ_CHECK(back.ErrorStatus == rec.ErrorStatus);
    FUZZ_CHECK(back.ErrorIndex == rec.ErrorIndex);
    FUZZ_CHECK(back.OldTrapEnterprise.empty() && back.OldTrapHost.empty());
  }
  CheckSameBindings(rec, back);

  if (!v3) {
    FUZZ_CHECK(back.Community == rec.Community);
    return 0;
  }
  FUZZ_CHECK(back.Community == TSNMPRec().Community);  // not carried in version 3
  FUZZ_CHECK(back.MsgID() == id);
  FUZZ_CHECK(back.MaxSize == rec.MaxSize);
  FUZZ_CHECK(back.Flags == rec.Flags);
  FUZZ_CHECK(back.FlagReportable == rec.FlagReportable);
  FUZZ_CHECK(back.ContextEngineID == rec.ContextEngineID);  // filled from AuthEngineID if empty
  FUZZ_CHECK(back.ContextName == rec.ContextName);
  FUZZ_CHECK(back.AuthEngineID == rec.AuthEngineID);
  FUZZ_CHECK(back.AuthEngineBoots == rec.AuthEngineBoots);
  FUZZ_CHECK(back.AuthEngineTime == rec.AuthEngineTime);
  FUZZ_CHECK(back.UserName == rec.UserName);
  FUZZ_CHECK(back.AuthKey == rec.AuthKey);
  FUZZ_CHECK(back.PrivKey == rec.PrivKey);
  FUZZ_CHECK(back.Password.empty() && back.AuthMode == TV3Auth::AuthMD5);
  if (authenticated) {
    FUZZ_CHECK(rec.AuthKey.size() == 12);
    FUZZ_CHECK(rec.VerifyReplyDigest(message, back));
  }
  return 0;
}
