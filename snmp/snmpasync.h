// The asynchronous requester: requests to many agents at once over one
// non-blocking socket per address family, beside the blocking TSNMPSend.
//
// Every request gets a request-id (msgID in version 3) of its own; a reply counts
// only when it carries the id of a request in flight and comes from the address
// and port that request went to (unless AcceptAnySender is set). A request that
// gets no reply within Timeout is sent again, the same datagram with the same id,
// up to Retries times. An ICMP port-unreachable for a request ends it at once as
// refused. Version 3 learns each agent's engine once (one discovery per agent,
// while requests to other agents go on) and reuses it for every request to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/udpaddress.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

// One request to one agent: a GET of Oids unless Pdu and Bindings say otherwise.
struct TAsyncRequest {
  TUDPAddress Target;  // address and port
  int32_t Version = SnmpVersion::V2c;
  std::string Community;  // versions 1 and 2c
  // The objects asked for (codec texts); the lists and the user are the
  // caller's and must stay unchanged until the request ends.
  const std::vector<std::string>* Oids = nullptr;
  // GetNextRequest, GetBulkRequest, SetRequest (or a GetRequest): the type
  // and its objects with their values, in place of Oids.
  int32_t Pdu = PduType::GetRequest;
  const std::vector<TAsyncBinding>* Bindings = nullptr;
  int32_t NonRepeaters = 0;    // GetBulkRequest
  int32_t MaxRepetitions = 0;  // GetBulkRequest
  // Version 3: the largest message the request announces it takes (0: the
  // record's default).
  int32_t MaxSize = 0;
  const TV3User* User = nullptr;  // version 3
  // Version 3: the context asked (of the scoped PDU). An empty engine ID
  // stands for the agent's own engine, an empty name for the default context.
  std::string ContextEngineID;
  std::string ContextName;
  // Version 3: the engine discovery alone, always sent (no user needed): the
  // request is answered by the agent's discovery Report, whose engine goes to
  // EngineCache.
  bool DiscoverOnly = false;
  uint64_t Tag = 0;  // the caller's, handed back with the result
};

enum class TAsyncStatus : uint8_t {
  Answered,     // a reply came (its error status and bindings are in the record)
  TimedOut,     // no reply to the first send or any retry
  Refused,      // ICMP port-unreachable: nothing listens there
  Unreachable,  // another ICMP error (host or network unreachable, prohibited), or
                // the system's own refusal to send there (no route, not permitted)
  SendFailed,   // the system would not send it for another reason (or no address)
  Unusable      // version 3: the agent's discovery answer gave no engine to talk to
};

// Text for a status: "answered", "timeout", "refused", "unreachable", "send failed",
// "unusable".
const char* AsyncStatusText(TAsyncStatus status);

struct TAsyncResult {
  TAsyncStatus Status = TAsyncStatus::TimedOut;
  const TSNMPRec* Reply = nullptr;  // Answered: the decoded reply, valid during the call
  TUDPAddress From;                 // Answered: its sender
  uint32_t Sends = 0;               // datagrams sent for the request, retries included
  int ErrorCode = 0;                // SendFailed, Unreachable: the system's error number
  // The request's id (msgID in version 3) and its datagram as it went last
  // (the discovery probe when the request failed in discovery), and the
  // datagram answered; null where there is none. Valid during the call.
  uint32_t Id = 0;
  const std::string* Sent = nullptr;
  const std::string* Received = nullptr;
  // Version 3: the request failed in engine discovery, before it was sent.
  bool InDiscovery = false;
  // TimedOut: what came and was not taken, when something did (Rejected: the
  // inbound check refused a reply; WrongSender: the answer came from another
  // address), in the requester's words (TSNMPSend::FailureText); else None.
  TSendFailure Refusal = TSendFailure::None;
  std::string RefusalText;
};

// What a run did. Every request ends in exactly one of Answered, TimedOut,
// Refused, Unreachable, SendFailed or Unusable, which add up to Requests.
struct TAsyncCounters {
  uint64_t Requests = 0;  // ended
  uint64_t Answered = 0;
  uint64_t TimedOut = 0;
  uint64_t Refused = 0;
  uint64_t Unreachable = 0;
  uint64_t SendFailed = 0;
  uint64_t Unusable = 0;
  // Datagrams sent: first sends, retries and version-3 discovery probes.
  uint64_t Sent = 0;
  uint64_t Retries = 0;
  uint64_t Probes = 0;
  // Datagrams received and dropped, by reason.
  uint64_t Received = 0;
  uint64_t WrongSender = 0;  // the id of a request in flight, from another address
  uint64_t Unmatched = 0;    // no request in flight with that id (late, repeated, stray)
  uint64_t Malformed = 0;    // not a decodable reply
  uint64_t Truncated = 0;    // larger than the receive buffer
  uint64_t BadDigest = 0;    // version 3: failed authentication, time window or decryption
  uint64_t KernelDrops = 0;  // lost in the system because the receive buffer was full
};

class TSNMPAsync {
 public:
  TSNMPAsync();
  ~TSNMPAsync();
  TSNMPAsync(const TSNMPAsync&) = delete;
  TSNMPAsync& operator=(const TSNMPAsync&) = delete;

  int32_t Timeout = 1000;  // milliseconds per send
  int32_t Retries = 1;     // sends after the first
  size_t MaxInFlight = 2000;
  double RatePerSecond = 0;  // datagrams per second over all targets; 0: no limit
  double RatePerTarget = 0;  // requests per second to one target; 0: no limit
  bool AcceptAnySender = false;
  int SocketBufferBytes = 32 << 20;
  // Version 3: localized keys (derived once per password, protocol and engine)
  // and the engines learned per agent, kept from one run to the next; either
  // may be shared with other requesters (TSNMPSend::ShareCaches) so that none
  // discovers an engine another one knows. A run makes each that is not set.
  std::shared_ptr<TV3KeyCache> KeyCache;
  std::shared_ptr<TV3EngineCache> EngineCache;
  // Called about every ProgressMs during a run (not at all when 0).
  int32_t ProgressMs = 0;
  std::function<void(const TAsyncCounters&)> Progress;

  // Fills the next request; false when there are no more. With FedByResults
  // the run asks again after each request ends, and ends only when the source
  // has nothing while no request is in flight: a walk's next request is made
  // from the answer to the last one.
  using Source = std::function<bool(TAsyncRequest&)>;
  bool FedByResults = false;
  // Takes each request as it ends.
  using Sink = std::function<void(const TAsyncRequest&, const TAsyncResult&)>;

  // Sends what next gives and waits until every request has ended. False (and
  // nothing sent) when no socket could be made; SocketError() tells why.
  bool Run(const Source& next, const Sink& done);
  const TAsyncCounters& Counters() const;
  int SocketError() const;

 private:
  struct Engine;
  std::unique_ptr<Engine> FEngine;
};

}  // namespace kelvast
