// The authoritative side of version 3 (RFC 3412, RFC 3414): an engine that
// requests and informs are sent to. It judges what arrives for one of its
// engines (engine discovery, the inbound check of the user-based security
// model, the Reports of refusals) and frames the answers at the security level
// of what they answer. The agent of `simulate` and the inform receiver both
// answer through it. Several engines can share one responder: the engine is
// named with every call, the users and their keys are the responder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

// True for the PDUs whose sender expects an answer (RFC 3411: the confirmed
// class): the requests and the inform.
bool ConfirmedPdu(int32_t pduType);

// True when a Report may go back for a decoded version-3 message: it asks for
// one, and its PDU is encrypted (its type cannot be seen yet) or of the
// confirmed class (RFC 3412 7.1 step 3).
bool ReportableMessage(const TSNMPRec& message);

class TV3Responder {
 public:
  TV3Responder();
  ~TV3Responder();
  TV3Responder(const TV3Responder&) = delete;
  TV3Responder& operator=(const TV3Responder&) = delete;

  // A user whose messages are accepted. A second user of the same name
  // replaces the first. The passwords' expansion (the costly part of key
  // derivation) is made here once; engineID (when not empty) gets its keys
  // localized now too.
  void AddUser(const TV3User& user, const std::string& engineID = std::string());
  const TV3User* FindUser(const std::string& name) const;
  const std::vector<TV3User>& Users() const { return FUsers; }
  // The localized keys of the users, shared with the records that build the
  // answers. Bounded with SetLimit where engine IDs come from peers.
  const std::shared_ptr<TV3KeyCache>& Keys() const { return FKeys; }

  // Judges a version-3 message of the user-based security model, decoded by
  // ParsePacket from datagram, for the engine own (its ID, boots and time
  // now). An encrypted scoped PDU is decrypted into message. Accepted: user
  // receives the message's user; a message below the user's lowest level
  // (TV3User::Level) with the keys it claims is accepted too, for the
  // access control to answer (LevelAtLeast). Otherwise answer receives the Report of the
  // refusal when one is due (empty when none), and the usmStats counter of
  // the verdict moves on.
  TV3Verdict Judge(TSNMPRec& message, const std::string& datagram, const TV3Engine& own,
                   std::string& answer, const TV3User*& user, std::string* why = nullptr);

  // The Report that names the counter of a refusal (count: its value now),
  // for the message that was refused: unauthenticated, except the one of
  // notInTimeWindow, which is authenticated under user (when known and with a
  // key) so that an honest sender may trust the boots and time it carries
  // (RFC 3414 3.2 step 7a). The unknown engine ID's Report is the answer to
  // engine discovery: it tells our engine ID, boots and time.
  std::string Report(const TSNMPRec& message, const TV3Engine& own, TV3Verdict verdict,
                     uint64_t count, const TV3User* user = nullptr);
  // The answer to an accepted message: response holds the PDU (type, error
  // status and index, bindings); the frame is made here: the request's msgID,
  // request-id, user, security level (encrypted and authenticated as the
  // request was), context, and our engine.
  std::string Answer(const TSNMPRec& request, const TV3User& user, const TV3Engine& own,
                     TSNMPRec& response);

  // How many messages each refusal counted (usmStats).
  uint64_t Count(TV3Verdict verdict) const { return FCounts[static_cast<size_t>(verdict)]; }

 private:
  std::vector<TV3User> FUsers;
  std::shared_ptr<TV3KeyCache> FKeys;
  std::unique_ptr<TSNMPRec> FReport;
  uint64_t FCounts[7] = {};
};

}  // namespace kelvast
