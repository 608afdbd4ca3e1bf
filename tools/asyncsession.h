// The requests of one agent on the asynchronous engine (TSNMPAsync), for work
// that must not block a thread on each request: the same requests, checks and
// failure texts as Session, and walks by the same WalkStep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "snmp/snmpasync.h"
#include "tools/session.h"
#include "tools/walker.h"

namespace kelvast::tools {

// One exchange with the agent, for a record of what went out and came back:
// the request as sent (its type, id, user and bindings) and its datagram, and
// the answer and its datagram when one came. Valid during the call.
struct AsyncExchange {
  const TSNMPRec* Sent = nullptr;
  const std::string* SentBytes = nullptr;
  const TSNMPRec* Received = nullptr;
  const std::string* ReceivedBytes = nullptr;
};

// What a request that ended without an answer on the engine came to, in the
// blocking requester's terms: its kind, and its text where there is one (else
// the system's error number). target: where the request went.
TNoAnswer NoAnswerOf(const TAsyncResult& result, const TUDPAddress& target);

class AsyncSession {
 public:
  // The options are the caller's and must outlive the session (as Session's).
  // keys, engines: the version-3 caches shared by the sessions on the same
  // agents, so that an engine is discovered and a key derived once (null: the
  // session's own).
  AsyncSession(const Options& options, std::shared_ptr<TV3KeyCache> keys = {},
               std::shared_ptr<TV3EngineCache> engines = {});
  ~AsyncSession();
  AsyncSession(const AsyncSession&) = delete;
  AsyncSession& operator=(const AsyncSession&) = delete;

  // Called for each exchange that sent something.
  std::function<void(const AsyncExchange&)> Observe;
  // Asked before each request: true stops the session, after the request in
  // flight, as if nothing more were to be asked.
  std::function<bool()> Stopped;

  // Sends one request with these bindings and waits for the answer, which goes
  // to answered (a response, whose error status the caller judges). A Report or
  // no answer is the failure returned, in Session's words.
  std::optional<Failure> Request(int32_t pduType, const std::vector<SendBinding>& bindings,
                                 const std::function<void(const TSNMPRec&)>& answered);
  // WalkSubtree's walk, one request after the other on the engine.
  WalkEnd Walk(const WalkSettings& settings, const OidArcs& root, const WalkStep::Take& take,
               const std::function<void()>& answered = {});
  // What the engine did in the last request or walk.
  const TAsyncCounters& Counters() const { return FEngine.Counters(); }

 private:
  // One request's worth: what to send.
  struct Ask {
    int32_t Pdu = PduType::GetRequest;
    const std::vector<SendBinding>* Bindings = nullptr;
    int32_t MaxRepetitions = 0;
  };
  // Sends what next gives, one at a time, each after the answer to the last;
  // answer takes each response and says whether to go on. The failure that
  // ended it, if one did.
  std::optional<Failure> Exchanges(const std::function<bool(Ask&)>& next,
                                   const std::function<bool(const TSNMPRec&)>& answer);
  void Record(const Ask& ask, const TAsyncResult& result);

  const Options& FOpts;
  TSNMPAsync FEngine;
  TV3User FUser;
  TUDPAddress FTarget;
  std::optional<Failure> FUnusable;  // why no request can go (unresolved, ...)
  TSNMPRec FSentRecord;
};

}  // namespace kelvast::tools
