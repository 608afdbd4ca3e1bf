// SNMP message record, requester and one-shot value query.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/udpsocket.h"

namespace kelvast {

// Version-3 security level.
enum class TV3Flags : uint8_t { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };

// Digest used for version-3 authentication.
enum class TV3Auth : uint8_t { AuthMD5 = 0, AuthSHA1 = 1 };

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
  // (16 bytes under AuthMD5, 20 under AuthSHA1).
  std::string LocalizeKey(const std::string& password) const;
  // Version 3, called on the record that was sent: checks the digest of a received
  // message that was decoded into reply.
  bool VerifyReplyDigest(const std::string& received, const TSNMPRec& reply) const;

  // Filled by the last ParsePacket of a version-3 message: the 1-based position of
  // the 12 content bytes of msgAuthenticationParameters in the buffer (0 when the
  // message had no 12-byte parameters there), and the msgID it carried.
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
  // The next binding of the list: a kept object when there is one, else a new one.
  TSNMPMib& NewBinding();
  size_t FAuthParamsPos = 0;
  int32_t FMsgID = 0;
  std::optional<int32_t> FNextMsgID;
  // Work space of BuildPacket, kept between builds so that they allocate only
  // the message they return.
  std::string FBuildBuffer;
};

// What engine discovery learned about an agent.
struct TV3Sync {
  std::string SyncEngineID;
  int32_t SyncEngineBoots = 0;
  int32_t SyncEngineTime = 0;
  uint32_t SyncTimeStamp = 0;
};

// The requester: carries one request and one reply over a datagram socket.
class TSNMPSend : public TNetClient {
 public:
  TSNMPSend();
  virtual ~TSNMPSend();
  TSNMPSend(const TSNMPSend&) = delete;
  TSNMPSend& operator=(const TSNMPSend&) = delete;

  TUDPSocket& Sock() { return *FSock; }
  std::string Buffer;
  const std::string& HostIP() const { return FHostIP; }
  TSNMPRec& Query() { return *FQuery; }
  TSNMPRec& Reply() { return *FReply; }

  // When false (the default) only a datagram from the address and port the
  // request went to counts as the reply; when true any sender is accepted.
  bool AcceptAnySender = false;

  bool SendMessage(TSNMPRec& rec);
  bool ReceiveMessage(TSNMPRec& rec);
  bool Exchange(TSNMPRec& query, TSNMPRec& reply);
  bool PerformRequest();

  std::string DiscoverEngineID();
  void DiscoverEngineClock(TV3Sync& sync);

 private:
  std::unique_ptr<TSNMPRec> FQuery;
  std::unique_ptr<TSNMPRec> FReply;
  std::unique_ptr<TUDPSocket> FSock;
  std::string FHostIP;
  // Version and request-id (msgID for version 3) of the last message sent, so
  // that a datagram answering something else can be told apart.
  std::optional<std::pair<int32_t, int32_t>> FSent;
  // What a received datagram is: the reply, a refusal that ends the wait, or
  // something to drop while the wait goes on.
  enum class Verdict { Take, Refuse, Drop };
  Verdict Judge(TSNMPRec& rec, const TSNMPRec* query) const;
  // ReceiveMessage; with a query, a version-3 reply must pass its digest check.
  bool Receive(TSNMPRec& rec, const TSNMPRec* query);
};

// Asks one agent (UDP port 161) for the value of one object with a version-1 GET.
bool QuerySnmpValue(const std::string& oid, const std::string& community, const std::string& host,
                    std::string& value);

}  // namespace kelvast
