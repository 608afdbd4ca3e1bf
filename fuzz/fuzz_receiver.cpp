// The notification receiver on arbitrary datagrams: whatever comes, Handle gives
// a verdict and never fails; an answer, when there is one, is a message that
// decodes, and only a trap or an inform is accepted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "snmp/receiver.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

TNotificationReceiver& Receiver() {
  static TNotificationReceiver* rx = [] {
    auto* r = new TNotificationReceiver;
    r->EngineID = std::string("\x80\x00\x00\x00\x05", 5) + "kelvast";
    r->AddCommunity("meadow");
    r->AddUser({"md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "kelvast-md5-pass",
                TV3Priv::PrivDES, "kelvast-des-priv"});
    r->AddUser({"shauser", TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1, "kelvast-sha-pass",
                TV3Priv::PrivAES, "kelvast-aes-priv"});
    r->AddUser({"plainuser", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivAES, ""});
    return r;
  }();
  return *rx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string datagram(reinterpret_cast<const char*>(data), size);
  std::string answer;
  const TNotifyVerdict verdict = Receiver().Handle(datagram, answer);
  FUZZ_CHECK(static_cast<size_t>(verdict) < kNotifyVerdicts);
  if (verdict == TNotifyVerdict::Accepted) {
    const int32_t type = Receiver().Notification().PDUType;
    FUZZ_CHECK(type == PduType::Trap || type == PduType::V2Trap || type == PduType::InformRequest);
  }
  if (!answer.empty()) {
    TSNMPRec decoded;
    FUZZ_CHECK(decoded.ParsePacket(answer));
    FUZZ_CHECK(decoded.PDUType == PduType::GetResponse || decoded.PDUType == PduType::Report);
  }
  return 0;
}
