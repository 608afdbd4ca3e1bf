/*
 * Runs single requests and whole walks against one agent on the asynchronous engine, one exchange
 * at a time. The constructor settles the target address, the version-3 user and the caches, or
 * leaves a failure in FUnusable that ends later calls before anything is sent. Request and Walk
 * each hand Exchanges two callbacks, one giving the next request and one taking the response and
 * saying whether to go on. Each result goes to Record for the observer, and one that is no usable
 * response becomes a Failure through NoAnswerOf or CheckAnswer.
 */
#include "tools/asyncsession.h"

#include "net/socketerror.h"
#include "tools/target.h"

namespace kelvast::tools {

AsyncSession::AsyncSession(const Options& options, std::shared_ptr<TV3KeyCache> keys,
                           std::shared_ptr<TV3EngineCache> engines)
    : FOpts(options), FUser(OptionsUser(options)) {
  FEngine.Timeout = options.TimeoutMs;
  FEngine.Retries = options.Retries;
  FEngine.AcceptAnySender = options.AnySender;
  FEngine.MaxInFlight = 1;
  // One request at a time: a small socket buffer does.
  FEngine.SocketBufferBytes = 1 << 20;
  FEngine.FedByResults = true;
  // Each cache falls back separately, so a caller may share one and leave the other to the
  // session. The engine cache is dereferenced further down without a check, which relies on this
  // fallback.
  FEngine.KeyCache = keys ? std::move(keys) : std::make_shared<TV3KeyCache>();
  FEngine.EngineCache = engines ? std::move(engines) : std::make_shared<TV3EngineCache>();
  // udp6: a name must resolve to an IPv6 address.
  const std::string host = options.Ipv6Only ? ResolveIpv6(options.Host) : options.Host;
  if (host.empty()) {
    FUnusable = UnresolvedIpv6(options);
    return;
  }
  if (!ResolveUDPAddress(host, options.Port, false, FTarget)) {
    TNoAnswer why;
    why.Kind = TSendFailure::NotSent;
    why.SocketError = SockError::HostNotFound;
    FUnusable = NoAnswerFailure(options, why);
    return;
  }
  FUnusable = CannotAsk(options);
  // Only version 3 has more to check, so versions 1 and 2c leave here with whatever CannotAsk
  // gave.
  if (FUnusable || options.Version != SnmpVersion::V3) return;
  if (const char* missing = MissingSecretText(FUser.Level, !FUser.AuthPassword.empty(),
                                              !FUser.PrivPassword.empty())) {
    TNoAnswer why;
    why.Kind = TSendFailure::NotSent;
    why.Text = missing;
    FUnusable = NoAnswerFailure(options, why);
    return;
  }
  if (!options.SecurityEngineId.empty()) {
    // -e: the engine ID is known, nothing is discovered. The agent's clock
    // comes with its first refusal, and the request goes again.
    TV3Engine known;
    // Store only when the cache has no entry for this target or one with another engine ID. A
    // matching entry is kept, because replacing it would throw away what sessions sharing the
    // cache have already learned about that engine.
    if (!FEngine.EngineCache->Find(FTarget, known) || known.EngineID != options.SecurityEngineId) {
      TV3Engine engine;
      engine.EngineID = options.SecurityEngineId;
      FEngine.EngineCache->Store(FTarget, engine);
    }
  }
}

AsyncSession::~AsyncSession() = default;

TNoAnswer NoAnswerOf(const TAsyncResult& result, const TUDPAddress& target) {
  TNoAnswer why;
  why.InDiscovery = result.InDiscovery;
  switch (result.Status) {
    case TAsyncStatus::Answered:
    case TAsyncStatus::TimedOut:
      // A refusal noted along the way says more than a bare timeout, so it sets the kind and the
      // text. Timeout is reported only when Refusal is None.
      if (result.Refusal != TSendFailure::None) {
        why.Kind = result.Refusal;
        why.Text = result.RefusalText;
      } else {
        why.Kind = TSendFailure::Timeout;
      }
      break;
    case TAsyncStatus::Refused:
      why.Kind = TSendFailure::Refused;
      break;
    case TAsyncStatus::Unreachable:
      why.Kind = TSendFailure::SocketError;
      why.SocketError = result.ErrorCode;
      why.Text = SocketErrorText(result.ErrorCode);
      break;
    case TAsyncStatus::SendFailed:
      // Error code 0 means there is no system error to name, so the kind becomes NotSent and a
      // fixed text stands in for the system's.
      why.Kind = result.ErrorCode != 0 ? TSendFailure::SocketError : TSendFailure::NotSent;
      why.SocketError = result.ErrorCode;
      why.Text = result.ErrorCode != 0 ? CannotSendText(result.ErrorCode)
                                       : "the request could not be made";
      break;
    case TAsyncStatus::Unusable:
      why.Kind = TSendFailure::NoEngine;
      why.Text = NoEngineText(target.Text());
      break;
  }
  return why;
}

void AsyncSession::Record(const Ask& ask, const TAsyncResult& result) {
  if (!Observe || result.Sent == nullptr) return;
  // The request as it went: the discovery probe is an empty GET of no user.
  TSNMPRec& sent = FSentRecord;
  // The record is a member reused for each exchange, so it is cleared before the new bindings are
  // added to it.
  sent.Reset();
  sent.Version = FOpts.Version;
  sent.Community = FOpts.Community;
  sent.ID = static_cast<int32_t>(result.Id);
  sent.PDUType = result.InDiscovery ? PduType::GetRequest : ask.Pdu;
  if (!result.InDiscovery) {
    if (ask.Pdu == PduType::GetBulkRequest) sent.MaxRepetitions = ask.MaxRepetitions;
    sent.UserName = FUser.Name;
    for (const SendBinding& b : *ask.Bindings) sent.AddVariable(b.Oid, b.Value, b.Tag);
  }
  AsyncExchange exchange;
  // The exchange only borrows its pointers. The sent record is overwritten by the next exchange,
  // so an observer must copy what it wants to keep.
  exchange.Sent = &sent;
  exchange.SentBytes = result.Sent;
  exchange.Received = result.Reply;
  exchange.ReceivedBytes = result.Received;
  Observe(exchange);
}

std::optional<Failure> AsyncSession::Exchanges(const std::function<bool(Ask&)>& next,
                                               const std::function<bool(const TSNMPRec&)>& answer) {
  if (FUnusable) return FUnusable;
  std::optional<Failure> failed;
  // busy holds back a second request until the result of the first is in; over ends the run for
  // good once set.
  bool busy = false;
  bool over = false;
  // Both callbacks share this one Ask. With a single request in flight it still describes that
  // request when its result arrives, which Record depends on.
  Ask ask;
  const bool ran = FEngine.Run(
      [&](TAsyncRequest& r) {
        if (busy || over) return false;
        // Stopped is asked first, so a stopped session doesn't call next and the caller's state
        // doesn't advance. Stopping isn't a failure: if it happens before the first request, the
        // result is empty and answer was never called.
        if ((Stopped && Stopped()) || !next(ask)) {
          over = true;
          return false;
        }
        r.Target = FTarget;
        r.Version = FOpts.Version;
        r.Community = FOpts.Community;
        r.User = &FUser;
        r.ContextEngineID = FOpts.ContextEngineId;
        r.ContextName = FOpts.Context;
        r.Pdu = ask.Pdu;
        r.Bindings = ask.Bindings;
        r.MaxRepetitions = ask.MaxRepetitions;
        r.MaxSize = kV3MaxSize;
        busy = true;
        return true;
      },
      [&](const TAsyncRequest&, const TAsyncResult& result) {
        busy = false;
        Record(ask, result);
        if (result.Status != TAsyncStatus::Answered) {
          failed = NoAnswerFailure(FOpts, NoAnswerOf(result, FTarget));
        } else if (auto failure = CheckAnswer(*result.Reply, result.From.Text())) {
          failed = std::move(failure);
        } else if (answer(*result.Reply)) {
          // Leaving here keeps over false, so the engine's next call for a request asks next
          // again. The failures, and an answer that returns false, fall through and end the run.
          return;
        }
        over = true;
      });
  // When the run itself fails, its socket error is returned in place of any failure gathered from
  // a result.
  if (!ran) {
    TNoAnswer why;
    why.Kind = TSendFailure::SocketError;
    why.SocketError = FEngine.SocketError();
    return NoAnswerFailure(FOpts, why);
  }
  return failed;
}

std::optional<Failure> AsyncSession::Request(int32_t pduType,
                                             const std::vector<SendBinding>& bindings,
                                             const std::function<void(const TSNMPRec&)>& answered) {
  // The flag lets next succeed once, and the answer callback returns false, so exactly one request
  // is made at most.
  bool asked = false;
  return Exchanges(
      [&](Ask& ask) {
        if (asked) return false;
        asked = true;
        ask.Pdu = pduType;
        ask.Bindings = &bindings;
        return true;
      },
      [&](const TSNMPRec& reply) {
        answered(reply);
        return false;
      });
}

WalkEnd AsyncSession::Walk(const WalkSettings& settings, const OidArcs& root,
                           const WalkStep::Take& take, const std::function<void()>& answered) {
  // The step holds the walk's state across exchanges: Request gives the bindings to send and
  // Answer moves on from the reply. It is declared outside the callbacks because the Ask points
  // into it.
  WalkStep step(settings, root);
  if (auto failure = Exchanges(
          [&](Ask& ask) {
            ask.Pdu = step.Pdu();
            ask.Bindings = &step.Request();
            ask.MaxRepetitions = step.MaxRepetitions();
            return true;
          },
          [&](const TSNMPRec& reply) {
            const bool more = step.Answer(reply, take);
            // Called only for a reply from which the step took something, and after take has seen
            // it.
            if (step.Took() && answered) answered();
            return more;
          }))
    step.Fail(std::move(*failure));
  return step.End();
}

}  // namespace kelvast::tools
