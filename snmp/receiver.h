// The receiving side of notifications: judges each datagram that reaches a trap
// and inform receiver (versions 1, 2c and 3), and makes what goes back to the
// sender (the Response to an inform, the Report of the user-based security
// model).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "snmp/localengine.h"
#include "snmp/responder.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

// What became of one datagram.
enum class TNotifyVerdict : uint8_t {
  Accepted,             // a trap, or an inform that was answered: Notification() holds it
  Answered,             // engine discovery by an inform sender: a Report went back
  Undecodable,          // not a well-formed SNMP message of a model we know
  NotNotification,      // a well-formed message that is no trap or inform
  UnknownCommunity,     // versions 1 and 2c
  UnknownUser,          // version 3, from here on
  UnsupportedSecLevel,  // below the user's level, or a level the user has no key for
  WrongDigest,
  NotInTimeWindow,
  DecryptionError,
  UnknownEngineID,  // an inform for another engine that asked for no report
  NoTrapHeader,     // versions 2c and 3: sysUpTime.0 and snmpTrapOID.0 are not the first bindings
};
constexpr size_t kNotifyVerdicts = 12;

// The verdict in plain words ("wrong digest").
const char* VerdictText(TNotifyVerdict verdict);

class TNotificationReceiver {
 public:
  TNotificationReceiver();
  ~TNotificationReceiver();
  TNotificationReceiver(const TNotificationReceiver&) = delete;
  TNotificationReceiver& operator=(const TNotificationReceiver&) = delete;

  // Our engine, the authoritative one for version-3 informs sent to us; its
  // time is LocalEngineTime().
  std::string EngineID = DefaultEngineID();
  int32_t EngineBoots = kLocalEngineBoots;

  // Communities accepted in versions 1 and 2c.
  void AddCommunity(const std::string& community);
  // A user accepted in version 3. The passwords' expansion (the costly part of
  // key derivation) is made here once, with the keys for our own engine; keys
  // for each other engine ID a user's messages name are derived when first
  // needed and then kept.
  void AddUser(const TV3User& user);

  // Judges one datagram. answer receives what to send back to its sender (a
  // Response to an inform, a Report), empty when nothing goes back.
  TNotifyVerdict Handle(const std::string& datagram, std::string& answer);

  // The message of the last Handle as far as it was decoded; after Accepted the
  // whole notification: version, community or user and security level,
  // PDU type, bindings, the version-1 trap fields.
  const TSNMPRec& Notification() const { return *FRec; }
  // How many datagrams got each verdict.
  uint64_t Count(TNotifyVerdict verdict) const { return FCounts[static_cast<size_t>(verdict)]; }

 private:
  TNotifyVerdict HandleCommunity(std::string& answer);
  TNotifyVerdict HandleV3(const std::string& datagram, std::string& answer);
  // Our engine as it is now: for the check and the answers.
  TV3Engine OwnEngine() const;

  std::unique_ptr<TSNMPRec> FRec;
  std::unique_ptr<TSNMPRec> FAnswer;
  std::vector<std::string> FCommunities;
  // The users, their keys per engine ID (bounded, since the engine IDs of
  // traps come from the senders), the Reports and the answers to informs.
  TV3Responder FResponder;
  // What we last heard of each sender's engine, by engine ID: for the time
  // window of RFC 3414 (3.2, 7b).
  std::map<std::string, TV3Engine> FClocks;
  uint64_t FCounts[kNotifyVerdicts] = {};
};

}  // namespace kelvast
