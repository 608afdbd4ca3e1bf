// SNMP message record, requester and one-shot value query.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/udpaddress.h"
#include "net/udpsocket.h"

namespace kelvast {

// Version-3 security level.
enum class TV3Flags : uint8_t { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };

// Authentication protocol of version 3: HMAC-MD5-96 and HMAC-SHA-96 (RFC 3414),
// HMAC-SHA-224-128 to HMAC-SHA-512-384 (RFC 7860).
enum class TV3Auth : uint8_t {
  AuthMD5 = 0,
  AuthSHA1 = 1,
  AuthSHA224 = 2,
  AuthSHA256 = 3,
  AuthSHA384 = 4,
  AuthSHA512 = 5
};

// Privacy protocol of version 3: DES-CBC (RFC 3414), AES-CFB128 (RFC 3826) with
// 128, 192 and 256-bit keys. AES192 and AES256 extend a short key as
// draft-blumenthal-aes-usm does (net-snmp's AES-192, AES-256); AES192Reeder and
// AES256Reeder as draft-reeder-snmpv3-usm-3desede does (net-snmp's AES-192-C,
// AES-256-C; Cisco's devices), and 3DES is that draft's 3DES-EDE-CBC.
enum class TV3Priv : uint8_t {
  PrivDES = 0,
  PrivAES = 1,
  PrivAES192 = 2,
  PrivAES256 = 3,
  PrivAES192Reeder = 4,
  PrivAES256Reeder = 5,
  Priv3DES = 6
};

class TV3KeyCache;
class TV3EngineCache;
struct TV3Engine;
enum class TV3Verdict : uint8_t;

// Values of the Version field as carried on the wire.
namespace SnmpVersion {
constexpr int32_t V1 = 0;
constexpr int32_t V2c = 1;
constexpr int32_t V3 = 3;
}  // namespace SnmpVersion

// PDU tag bytes.
namespace PduType {
constexpr int32_t GetRequest = 0xA0;
constexpr int32_t GetNextRequest = 0xA1;
constexpr int32_t GetResponse = 0xA2;
constexpr int32_t SetRequest = 0xA3;
constexpr int32_t Trap = 0xA4;
constexpr int32_t GetBulkRequest = 0xA5;
constexpr int32_t InformRequest = 0xA6;
constexpr int32_t V2Trap = 0xA7;
constexpr int32_t Report = 0xA8;
}  // namespace PduType

// One variable binding.
class TSNMPMib {
 public:
  TSNMPMib() = default;
  TSNMPMib(const TSNMPMib&) = delete;
  TSNMPMib& operator=(const TSNMPMib&) = delete;

  std::string OidText;
  std::string ValueText;
  int32_t ValueTag = 0;
};

// One object of a request: its identifier (codec text) and, for a
// SetRequest, its value as the record holds it. The requesters and the tools
// above them all pass bindings in this form.
struct TAsyncBinding {
  std::string Oid;
  std::string Value;
  int32_t Tag = 5;  // NULL
};

// One SNMP message in decoded form. Every property is a plain public member that
// reads and writes its field directly; NonRepeaters and MaxRepetitions are second
// names of ErrorStatus and ErrorIndex.
class TSNMPRec {
 public:
  TSNMPRec();
  virtual ~TSNMPRec();
  TSNMPRec(const TSNMPRec&) = delete;
  TSNMPRec& operator=(const TSNMPRec&) = delete;

  int32_t Version = 0;
  int32_t PDUType = 0;
  int32_t ID = 0;
  int32_t ErrorStatus = 0;
  int32_t ErrorIndex = 0;
  std::string Community;

 private:
  // The bindings are FVariables[0 .. FVariableCount). Reset keeps the objects
  // after that (emptied) so that the next list reuses them and their strings'
  // storage instead of allocating each binding anew; they are never handed out.
  std::vector<std::unique_ptr<TSNMPMib>> FVariables;
  size_t FVariableCount = 0;

 public:
  int32_t MaxSize = 0;
  TV3Flags Flags = TV3Flags::NoAuthNoPriv;
  bool FlagReportable = false;
  std::string ContextEngineID;
  std::string ContextName;
  TV3Auth AuthMode = TV3Auth::AuthMD5;
  std::string AuthEngineID;
  int32_t AuthEngineBoots = 0;
  int32_t AuthEngineTime = 0;
  uint32_t AuthEngineTimeStamp = 0;
  std::string UserName;
  std::string Password;
  std::string AuthKey;
  std::string PrivKey;
  std::string OldTrapEnterprise;
  std::string OldTrapHost;
  int32_t OldTrapGen = 0;
  int32_t OldTrapSpec = 0;
  int32_t OldTrapTimeTicks = 0;
  // Version 3 privacy: the protocol, and the password its key is derived from
  // (with AuthMode's hash, like the authentication key). With Flags AuthPriv and
  // a PrivPassword the scoped PDU is encrypted and PrivKey receives the salt.
  TV3Priv PrivMode = TV3Priv::PrivAES;
  std::string PrivPassword;

  int32_t& NonRepeaters = ErrorStatus;
  int32_t& MaxRepetitions = ErrorIndex;

  void Reset();
  void AddVariable(const std::string& oid, const std::string& value, int32_t valueTag);
  int32_t VariableCount() const;
  // The binding at a 0-based index; the record keeps ownership.
  const TSNMPMib& Variable(int32_t index) const;
  std::string FindValue(const std::string& oid) const;

  std::string BuildPacket();
  bool ParsePacket(const std::string& buffer);

  // Version 3: the authentication key for a password, localized to AuthEngineID
  // (the length of AuthMode's digest: 16 bytes under AuthMD5, 20 under AuthSHA1).
  std::string LocalizeKey(const std::string& password) const;
  // Version 3, called on the record that was sent: checks the digest of a received
  // message that was decoded into reply.
  bool VerifyReplyDigest(const std::string& received, const TSNMPRec& reply) const;
  // Version 3, called on the record that was sent, after the digest check: when
  // the reply arrived encrypted, decrypts its scoped PDU with this record's
  // privacy protocol and password (key localized to AuthEngineID) and decodes
  // it into reply. True when the reply needed no decryption or was decrypted;
  // false when it claims privacy and does not decrypt to a scoped PDU (reply
  // then keeps what was decoded of the frame).
  bool DecryptReply(const std::string& received, TSNMPRec& reply) const;
  // Version 3, called on the record that was sent: true when an authenticated
  // reply lies in the time window of RFC 3414 (3.2, step 7b) around this
  // record's notion of the agent's clock (AuthEngineBoots, AuthEngineTime,
  // AuthEngineTimeStamp): the same boots (or a later one: the agent rebooted
  // since) and an engine time at most 150 s behind the estimate of the agent's
  // time now. An unauthenticated reply, and a record that knows no clock yet
  // (all three 0, as the second discovery probe), pass.
  bool ReplyInTimeWindow(const TSNMPRec& reply) const;

  // Version 3: where this record takes localized keys from. A record derives them
  // into a cache of its own unless one is shared with it (the requester shares
  // its own, so that a key is derived once per password, engine ID and protocol).
  // Reset lets go of the cache, and the passwords are overwritten on Reset and
  // destruction.
  void ShareKeyCache(std::shared_ptr<TV3KeyCache> cache);
  // Why the last BuildPacket returned an empty message (the privacy protocol is
  // not available); empty when it did not.
  const std::string& SecurityError() const { return FSecurityError; }
  // True when the last ParsePacket found an encrypted scoped PDU that has not
  // been decrypted (DecryptReply).
  bool Encrypted() const { return !FEncryptedPdu.empty(); }
  // That encrypted scoped PDU (the content of its OCTET STRING).
  const std::string& EncryptedPdu() const { return FEncryptedPdu; }
  // Decodes a decrypted scoped PDU (one SEQUENCE, maybe followed by padding)
  // into this record, whose message frame the last ParsePacket decoded. False
  // when it is no SEQUENCE that fits or holds no PDU.
  bool ParseScopedPdu(const std::string& plain);

  // Filled by the last ParsePacket of a version-3 message: the 1-based position of
  // the content bytes of msgAuthenticationParameters in the buffer (0 when the
  // message had no parameters of a MAC's length there), and the msgID it carried.
  size_t AuthParamsPos() const { return FAuthParamsPos; }
  int32_t MsgID() const { return FMsgID; }
  // Version 3: the msgID of the next message built, for an answer, which takes
  // the msgID of the message it answers while its PDU carries the request-id
  // (ID). Without it the message carries ID in both. Building a version-3
  // message and Reset forget it.
  void SetNextMsgID(int32_t msgID) { FNextMsgID = msgID; }

 private:
  std::string BuildV3(const std::string& pdu);
  void ParseV3(const std::string& buffer, size_t& pos);
  // The PDU from pos on; the bindings are read while pos < end (the buffer
  // holds at least end + 2 bytes). False when a version-1 trap's header
  // numbers do not fit their types.
  bool ParsePdu(const std::string& buffer, size_t& pos, size_t end);
  // The next binding of the list: a kept object when there is one, else a new one.
  TSNMPMib& NewBinding();
  // Empties the list, keeping the objects for the next one.
  void ClearBindings();
  TV3KeyCache& Keys() const;
  size_t FAuthParamsPos = 0;
  int32_t FMsgID = 0;
  mutable std::shared_ptr<TV3KeyCache> FKeyCache;
  std::string FEncryptedPdu;
  size_t FEncryptedPos = 0;  // where its item starts in the buffer (1-based)
  std::string FSecurityError;
  std::optional<int32_t> FNextMsgID;
  // Work space of BuildPacket, kept between builds so that they allocate only
  // the message they return.
  std::string FBuildBuffer;
};

// Appends from's bindings to to's.
void CopyBindings(const TSNMPRec& from, TSNMPRec& to);

// Why a request of the requester brought no reply.
enum class TSendFailure : uint8_t {
  None,
  Timeout,      // nothing that counts came in time
  Refused,      // the system reports that nothing answers there (ICMP)
  SocketError,  // another error of the socket (Sock().LastError())
  NotSent,      // the message could not be made (Query().SecurityError()) or sent
  Report,       // the agent refused the request with a Report (in Reply)
  Rejected,     // version 3: a reply came and the inbound check refused it
  WrongSender,  // the answer came from another address or port than the request went to
  NoEngine,     // version 3: discovery brought no engine ID to talk to
};

// The requester's words for what came and was not taken, shared by both
// requesters: a reply the inbound check refused ("the reply from 10.0.0.1 was
// refused: wrong digest (...)"), an answer from another address or port, a
// discovery answer without an engine ID, a request the user's secrets cannot
// make (null when they can), a datagram the system would not send.
std::string RefusedReplyText(const std::string& from, TV3Verdict verdict, const std::string& why);
std::string UnauthenticatedReplyText(const std::string& from);
std::string WrongSenderText(const std::string& address, int port);
std::string NoEngineText(const std::string& from);
const char* MissingSecretText(TV3Flags level, bool hasPassword, bool hasPrivPassword);
std::string CannotSendText(int socketError);

// The requester: carries one request and one reply over a datagram socket.
class TSNMPSend : public TNetClient {
 public:
  TSNMPSend();
  virtual ~TSNMPSend();
  TSNMPSend(const TSNMPSend&) = delete;
  TSNMPSend& operator=(const TSNMPSend&) = delete;

  TUDPSocket& Sock() { return *FSock; }
  std::string Buffer;
  std::string LastSent;  // the last datagram sent, as it went out
  const std::string& HostIP() const { return FHostIP; }
  TSNMPRec& Query() { return *FQuery; }
  TSNMPRec& Reply() { return *FReply; }

  // When false (the default) only a datagram from the address and port the
  // request went to counts as the reply; when true any sender is accepted.
  bool AcceptAnySender = false;
  // Version 3: when true, what discovery learned of an agent (engine ID, boots,
  // time) is kept per target in EngineCache and reused by the next requests
  // instead of discovering before each (an engine stored in EngineCache before
  // the first request is used without discovery). A Report that the agent does
  // not know the engine ID or finds the request outside its time window leads
  // to one resend, after discovery afresh or, when the Report is authentic,
  // with the engine data it carries. When false every request discovers first.
  bool ReuseEngine = false;

  // The caches of engines and of localized keys. They may be shared with other
  // requesters; each requester starts with its own.
  TV3EngineCache& EngineCache() { return *FEngines; }
  TV3KeyCache& KeyCache() { return *FKeys; }
  void ShareCaches(std::shared_ptr<TV3EngineCache> engines, std::shared_ptr<TV3KeyCache> keys);
  // The current target as the engine cache names it: its address and port
  // (a host name resolved as the socket resolves it; empty when it does not).
  TUDPAddress EngineTarget();

  // Sends after the first when a request gets no answer in Timeout (the same
  // message, the same request-id, so that an answer to any of them counts); a
  // version-3 discovery is retried alike. 0: one exchange.
  int32_t Retries = 0;

  // Why the last PerformRequest (or exchange) failed, and the same in words for
  // a user ("the reply from 10.0.0.1 was refused: not in time window (engineTime
  // went back ...)"). None and empty after success.
  TSendFailure Failure() const { return FFailure; }
  const std::string& FailureText() const { return FFailureText; }
  // Version 3: the verdict of the inbound check on the last reply it refused.
  TV3Verdict RejectVerdict() const { return FRejectVerdict; }
  // True when the last PerformRequest failed in engine discovery, before the
  // request itself was sent.
  bool FailedInDiscovery() const { return FFailedInDiscovery; }
  // Datagrams sent for engine discovery so far.
  uint64_t DiscoveryMessages() const { return FDiscoveryMessages; }

  bool SendMessage(TSNMPRec& rec);
  bool ReceiveMessage(TSNMPRec& rec);
  bool Exchange(TSNMPRec& query, TSNMPRec& reply);
  bool PerformRequest();

  std::string DiscoverEngineID();
  void DiscoverEngineClock(TV3Engine& engine);

 private:
  // Engine data into Query: from the cache or by discovery.
  bool PrepareEngine(bool fresh);
  // Discovery with the retries; false (Failure set) when no engine came.
  bool Discover(TV3Engine& engine);
  // One exchange of the query, with the retries.
  bool ExchangeWithRetries(TSNMPRec& query);
  void Fail(TSendFailure failure, std::string text);
  // True when the last datagram received came from the target's address and
  // port; NoteWrongSender names one that did not and answers the request.
  bool FromTarget();
  void NoteWrongSender();
  TSendFailure FFailure = TSendFailure::None;
  std::string FFailureText;
  TV3Verdict FRejectVerdict{};
  uint64_t FDiscoveryMessages = 0;
  bool FFailedInDiscovery = false;
  std::shared_ptr<TV3EngineCache> FEngines;
  std::shared_ptr<TV3KeyCache> FKeys;
  // The last target resolved for the engine cache, and its address.
  std::string FEngineHost, FEnginePort;
  TUDPAddress FEngineAddress;
  // What the last exchange's Report asked for: nothing, the clock it carried
  // (already in the engine cache), or discovery afresh.
  enum class ResyncKind { None, Clock, Engine };
  ResyncKind FResync = ResyncKind::None;
  std::unique_ptr<TSNMPRec> FQuery;
  std::unique_ptr<TSNMPRec> FReply;
  std::unique_ptr<TUDPSocket> FSock;
  std::string FHostIP;
  // Version and request-id (msgID for version 3) of the last message sent, so
  // that a datagram answering something else can be told apart.
  std::optional<std::pair<int32_t, int32_t>> FSent;
  // What a received datagram is: the reply, a refusal that ends the wait, a
  // Report that asks for engine discovery afresh (with ReuseEngine), or
  // something to drop while the wait goes on.
  enum class Verdict { Take, Refuse, Resync, Drop };
  Verdict Judge(TSNMPRec& rec, const TSNMPRec* query);
  // ReceiveMessage; with a query, a version-3 reply must pass its digest check,
  // the time window and decryption.
  bool Receive(TSNMPRec& rec, const TSNMPRec* query);
};

// Asks one agent (UDP port 161) for the value of one object with a version-1 GET.
bool QuerySnmpValue(const std::string& oid, const std::string& community, const std::string& host,
                    std::string& value);

}  // namespace kelvast
