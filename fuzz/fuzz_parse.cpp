// ParsePacket on arbitrary datagrams of every version, followed by what the
// requester does with a reply: the digest check of VerifyReplyDigest (under the
// MD5 or SHA-1 user it would have sent as, and without a password) and look-ups
// with FindValue. Besides never failing, decoding must be complete and
// repeatable, and what it records about the message must point into it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

// The users of the test agent, whose real answers seed the corpus.
const std::string kEngineID = std::string("\x80\x00\x1f\x88\x04", 5) + "kelvasttest";

struct SentRecords {
  TSNMPRec md5;
  TSNMPRec sha;
  TSNMPRec plain;  // version 3 without authentication and without a password
  SentRecords() {
    for (TSNMPRec* rec : {&md5, &sha, &plain}) {
      rec->Version = SnmpVersion::V3;
      rec->AuthEngineID = kEngineID;
      rec->PDUType = PduType::GetRequest;
    }
    md5.Flags = sha.Flags = TV3Flags::AuthNoPriv;
    md5.UserName = "md5user";
    md5.Password = "kelvast-md5-pass";
    sha.UserName = "shauser";
    sha.Password = "kelvast-sha-pass";
    sha.AuthMode = TV3Auth::AuthSHA1;
  }
};

bool SameRecord(const TSNMPRec& a, const TSNMPRec& b) {
  if (a.Version != b.Version || a.PDUType != b.PDUType || a.ID != b.ID ||
      a.ErrorStatus != b.ErrorStatus || a.ErrorIndex != b.ErrorIndex ||
      a.Community != b.Community || a.MaxSize != b.MaxSize || a.Flags != b.Flags ||
      a.FlagReportable != b.FlagReportable || a.ContextEngineID != b.ContextEngineID ||
      a.ContextName != b.ContextName || a.AuthMode != b.AuthMode ||
      a.AuthEngineID != b.AuthEngineID || a.AuthEngineBoots != b.AuthEngineBoots ||
      a.AuthEngineTime != b.AuthEngineTime || a.AuthEngineTimeStamp != b.AuthEngineTimeStamp ||
      a.UserName != b.UserName || a.Password != b.Password || a.AuthKey != b.AuthKey ||
      a.PrivKey != b.PrivKey || a.OldTrapEnterprise != b.OldTrapEnterprise ||
      a.OldTrapHost != b.OldTrapHost || a.OldTrapGen != b.OldTrapGen ||
      a.OldTrapSpec != b.OldTrapSpec || a.OldTrapTimeTicks != b.OldTrapTimeTicks ||
      a.AuthParamsPos() != b.AuthParamsPos() || a.MsgID() != b.MsgID() ||
      a.VariableCount() != b.VariableCount())
    return false;
  for (int32_t i = 0; i < a.VariableCount(); ++i) {
    const TSNMPMib& x = a.Variable(i);
    const TSNMPMib& y = b.Variable(i);
    if (x.OidText != y.OidText || x.ValueText != y.ValueText || x.ValueTag != y.ValueTag)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed clock, so that two decodings of one message record the same time stamp.
  SetTickSource([] { return 123456u; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SentRecords sent;
  const std::string buffer(reinterpret_cast<const char*>(data), size);

  // A record that has been used before: decoding must leave nothing of that use
  // behind except ID and MaxSize, which only a message may change.
  TSNMPRec reply;
  reply.ID = 77;
  reply.MaxSize = 484;
  reply.Community = "stale";
  reply.AddVariable("1.3.6.1", "stale", BerTag::OctetString);
  const bool ok = reply.ParsePacket(buffer);

  if (!ok) {
    TSNMPRec fresh;
    FUZZ_CHECK(reply.VariableCount() == 0);
    FUZZ_CHECK(reply.Community == fresh.Community);
    FUZZ_CHECK(reply.Version == 0 && reply.PDUType == 0);
    FUZZ_CHECK(reply.ID == 77 && reply.MaxSize == 484);
    return 0;
  }

  // Decoding the same bytes into a fresh record gives the same record.
  TSNMPRec again;
  again.ID = 77;
  again.MaxSize = 484;
  FUZZ_CHECK(again.ParsePacket(buffer));
  FUZZ_CHECK(SameRecord(reply, again));

  // Where the decoder says the authentication parameters lie, they do lie.
  if (const size_t at = reply.AuthParamsPos(); at != 0) {
    FUZZ_CHECK(reply.Version == SnmpVersion::V3);
    const size_t macLength = reply.AuthKey.size();  // 12, or 16 to 48 for the SHA-2 digests
    FUZZ_CHECK(at >= 1 && at - 1 + macLength <= buffer.size());
    FUZZ_CHECK(buffer.compare(at - 1, macLength, reply.AuthKey) == 0);
  }

  // Without a password only a reply that claims no authentication passes.
  FUZZ_CHECK(sent.plain.VerifyReplyDigest(buffer, reply) ==
             (reply.Flags == TV3Flags::NoAuthNoPriv));
  // The digest check as the requester makes it, under the user it sent as.
  const TSNMPRec& user = reply.UserName == sent.sha.UserName ? sent.sha : sent.md5;
  const bool verified = user.VerifyReplyDigest(buffer, reply);
  if (verified && reply.Flags != TV3Flags::NoAuthNoPriv) FUZZ_CHECK(reply.AuthParamsPos() != 0);

  // FindValue gives the value of the first binding with the same name.
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    const TSNMPMib& mib = reply.Variable(i);
    int32_t first = 0;
    while (reply.Variable(first).OidText != mib.OidText) ++first;
    FUZZ_CHECK(reply.FindValue(mib.OidText) == reply.Variable(first).ValueText);
  }
  // and nothing for a name that no binding has.
  const std::string sysDescr = "1.3.6.1.2.1.1.1.0";
  bool listed = false;
  for (int32_t i = 0; i < reply.VariableCount(); ++i)
    listed |= reply.Variable(i).OidText == sysDescr;
  if (!listed) FUZZ_CHECK(reply.FindValue(sysDescr).empty());
  return 0;
}
