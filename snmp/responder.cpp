// The authoritative engine's judgement of version-3 messages and the framing of
// its answers (RFC 3412 7.1, RFC 3414 3.1 and 3.2).
#include "snmp/responder.h"

#include "net/ticks.h"
#include "snmp/asn1util.h"

namespace kelvast {

bool ConfirmedPdu(int32_t pduType) {
  switch (pduType) {
    case PduType::GetRequest:
    case PduType::GetNextRequest:
    case PduType::SetRequest:
    case PduType::GetBulkRequest:
    case PduType::InformRequest:
      return true;
    default:
      return false;
  }
}

bool ReportableMessage(const TSNMPRec& message) {
  return message.FlagReportable && (message.Encrypted() || ConfirmedPdu(message.PDUType));
}

TV3Responder::TV3Responder()
    : FKeys(std::make_shared<TV3KeyCache>()), FReport(std::make_unique<TSNMPRec>()) {}

TV3Responder::~TV3Responder() = default;

void TV3Responder::AddUser(const TV3User& user, const std::string& engineID) {
  bool replaced = false;
  for (TV3User& u : FUsers)
    if (u.Name == user.Name) {
      u = user;
      replaced = true;
    }
  if (!replaced) FUsers.push_back(user);
  if (!engineID.empty()) {
    FKeys->AuthKey(user.AuthMode, user.AuthPassword, engineID);
    FKeys->PrivKey(user.AuthMode, user.PrivMode, user.PrivPassword, engineID);
  }
}

const TV3User* TV3Responder::FindUser(const std::string& name) const {
  for (const TV3User& u : FUsers)
    if (u.Name == name) return &u;
  return nullptr;
}

TV3Verdict TV3Responder::Judge(TSNMPRec& message, const std::string& datagram, const TV3Engine& own,
                               std::string& answer, const TV3User*& user, std::string* why) {
  answer.clear();
  user = nullptr;
  const bool reportable = ReportableMessage(message);
  TV3Verdict verdict = TV3Verdict::UnknownEngineID;
  const TV3User* found = FindUser(message.UserName);
  // RFC 3414 3.2 step 3: what is sent to us must name our engine; a sender
  // that does not know it yet (engine discovery) learns it from the Report.
  if (message.AuthEngineID == own.EngineID) {
    TV3Inbound side;
    side.User = found;
    side.Authoritative = true;
    side.OwnBoots = own.Boots;
    side.OwnTime = own.Time;
    side.Strict = true;
    side.KeysOnly = true;
    verdict = CheckInbound(message, datagram, side, *FKeys, why);
  } else if (why != nullptr) {
    *why = "the message names another engine ID than ours";
  }
  if (verdict == TV3Verdict::Accepted) {
    user = found;
    return verdict;
  }
  const uint64_t count = ++FCounts[static_cast<size_t>(verdict)];
  // A decryption error of a message without the privacy flag is a malformed
  // message, not a refusal the sender is told about.
  const bool malformed =
      verdict == TV3Verdict::DecryptionError && message.Flags != TV3Flags::AuthPriv;
  if (reportable && !malformed) answer = Report(message, own, verdict, count, found);
  return verdict;
}

std::string TV3Responder::Report(const TSNMPRec& message, const TV3Engine& own, TV3Verdict verdict,
                                 uint64_t count, const TV3User* user) {
  TSNMPRec& a = *FReport;
  a.Reset();
  a.Version = SnmpVersion::V3;
  a.Flags = TV3Flags::NoAuthNoPriv;
  a.FlagReportable = false;
  // The one authenticated Report: our clock, for a sender whose notion of it
  // is out of the window.
  if (verdict == TV3Verdict::NotInTimeWindow && user != nullptr && !user->AuthPassword.empty()) {
    a.ShareKeyCache(FKeys);
    ApplyUser(a, *user);
    a.Flags = TV3Flags::AuthNoPriv;
  }
  a.UserName = message.UserName;
  a.AuthEngineID = own.EngineID;
  a.AuthEngineBoots = own.Boots;
  a.AuthEngineTime = own.Time;
  a.AuthEngineTimeStamp = GetTick();
  // The request-id of the PDU when it could be read (RFC 3412 7.1 step 3).
  a.ID = message.Encrypted() ? 0 : message.ID;
  a.SetNextMsgID(message.MsgID());
  a.PDUType = PduType::Report;
  a.ContextEngineID = own.EngineID;
  a.AddVariable(V3VerdictCounter(verdict),
                IntToText(static_cast<int32_t>(static_cast<uint32_t>(count))), BerTag::Counter32);
  return a.BuildPacket();
}

std::string TV3Responder::Answer(const TSNMPRec& request, const TV3User& user, const TV3Engine& own,
                                 TSNMPRec& response) {
  response.Version = SnmpVersion::V3;
  response.ShareKeyCache(FKeys);
  ApplyUser(response, user);
  response.UserName = request.UserName;
  response.Flags = request.Flags;
  response.FlagReportable = false;
  response.AuthEngineID = own.EngineID;
  response.AuthEngineBoots = own.Boots;
  response.AuthEngineTime = own.Time;
  response.AuthEngineTimeStamp = GetTick();
  response.ContextEngineID = request.ContextEngineID;
  response.ContextName = request.ContextName;
  response.ID = request.ID;
  response.SetNextMsgID(request.MsgID());
  return response.BuildPacket();
}

}  // namespace kelvast
