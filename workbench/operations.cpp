/*
 * Runs one SNMP operation at a time for each runner, on a worker thread, and reports it by
 * signals. Start marks the runner busy, makes a fresh cancel flag and launches Run, which builds
 * the session, sends the request or the walks, and collects rows and log entries in two batches
 * that flush emits. Finished comes after the last flush, so the rows are sent before it. The
 * threads share the busy and cancel flags, both atomic; the session and the batches are local to
 * Run.
 */
#include "workbench/operations.h"

#include <QElapsedTimer>

#include "snmp/asn1util.h"
#include "tools/asyncsession.h"
#include "tools/walker.h"
#include "workbench/agentoptions.h"

namespace kelvast::workbench {

namespace {

// Rows and log entries go to the window at most this often, or when this many
// rows wait: each signal wakes the window's thread.
constexpr qint64 kBatchMs = 50;
constexpr qsizetype kBatchRows = 5000;

}  // namespace

const char* OperationName(TOperationKind kind) {
  switch (kind) {
    case TOperationKind::Get:
      return "get";
    case TOperationKind::Next:
      return "next";
    case TOperationKind::Walk:
      return "walk";
    case TOperationKind::BulkWalk:
      return "bulkwalk";
    case TOperationKind::Set:
      break;
  }
  return "set";
}

// Signals from the worker are queued, and Qt must know these types to copy them into the event.
TOperationRunner::TOperationRunner(QObject* parent) : QObject(parent) {
  qRegisterMetaType<TResultRow>();
  qRegisterMetaType<QList<TResultRow>>();
  qRegisterMetaType<TLogEntry>();
  qRegisterMetaType<QList<TLogEntry>>();
}

// Run uses this object, so the thread has to end before the members go. The wait can last until
// the answer in flight arrives or fails.
TOperationRunner::~TOperationRunner() {
  if (FThread != nullptr) {
    Cancel();
    FThread->wait();
  }
}

bool TOperationRunner::Start(const TOperationRequest& request) {
  if (FBusy) return false;
  // Run clears FBusy just before it emits Finished, so a new Start can come while the old thread
  // is still winding down.
  if (FThread != nullptr) FThread->wait();  // the last one is past its end
  FBusy = true;
  // A flag for each run: a cancel meant for the last operation cannot stop the next one.
  FCancel = std::make_shared<std::atomic<bool>>(false);
  QThread* thread = QThread::create([this, request] { Run(request); });
  // This slot is queued and may run after Start has stored a newer thread; the comparison keeps
  // that pointer from being cleared.
  connect(thread, &QThread::finished, this, [this, thread] {
    if (FThread == thread) FThread = nullptr;
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  FThread = thread;
  thread->start();
  return true;
}

// Before the first Start there is no flag and this does nothing.
void TOperationRunner::Cancel() {
  if (FCancel) *FCancel = true;
}

void TOperationRunner::Run(const TOperationRequest& request) {
  const std::shared_ptr<std::atomic<bool>> cancel = FCancel;
  QElapsedTimer clock;
  clock.start();
  const tools::Options o = OptionsFor(request.Agent);
  const QString peer = QString::fromStdString(request.Agent.Host) + QLatin1Char(':') +
                       QString::fromStdString(o.Port);
  // The engine's run loop, on this thread; the version-3 caches are the
  // workbench's, so that each agent's engine is discovered once.
  tools::AsyncSession session(o, SharedKeyCache(), SharedEngineCache());
  session.Stopped = [&cancel] { return cancel->load(); };
  QList<TResultRow> batch;
  QList<TLogEntry> log;
  // Each exchange into the log: what went out, and what came back.
  session.Observe = [&](const tools::AsyncExchange& e) {
    log.push_back(LogEntryOf(true, peer, *e.Sent, *e.SentBytes, e.Sent->ID));
    if (e.Received != nullptr)
      log.push_back(LogEntryOf(false, peer, *e.Received, *e.ReceivedBytes, e.Received->ID));
  };
  // Logs the failure and returns its text, so the log and Finished tell the same.
  const auto failed = [&](const tools::Failure& f) {
    log.push_back(LogFailure(peer, QString::fromStdString(f.Message)));
    return QString::fromStdString(f.Message);
  };

  quint64 objects = 0;
  qint64 lastFlush = 0;
  const auto flush = [&](bool always) {
    // 200 rows after 20 ms keep waiting; they go once 50 ms have passed since the last flush, or
    // sooner if 5000 have gathered. always skips the waiting, but empty batches are still not
    // sent.
    if ((batch.isEmpty() && log.isEmpty()) ||
        (!always && batch.size() < kBatchRows && clock.elapsed() - lastFlush < kBatchMs))
      return;
    if (!log.isEmpty()) emit Logged(log);
    if (!batch.isEmpty()) {
      emit Rows(batch);
      emit Progress(objects, clock.elapsed());
    }
    log.clear();
    batch.clear();
    lastFlush = clock.elapsed();
  };
  const auto take = [&](const SnmpBinding& binding) {
    batch.push_back(ResultRowOf(binding));
    ++objects;
  };

  QString error;
  bool stopped = false;
  switch (request.Kind) {
    case TOperationKind::Get:
    case TOperationKind::Next:
    case TOperationKind::Set: {
      std::vector<tools::SendBinding> bindings = request.Sets;
      int32_t pdu = PduType::SetRequest;
      if (request.Kind != TOperationKind::Set) {
        pdu = request.Kind == TOperationKind::Get ? PduType::GetRequest : PduType::GetNextRequest;
        // Get and next ignore Sets: each OID goes out with a null in place of a value.
        bindings.clear();
        for (const OidArcs& oid : request.Oids)
          bindings.push_back(tools::SendBinding{OidRecordText(oid), std::string(), BerTag::Null});
      }
      bool answered = false;
      if (auto failure = session.Request(pdu, bindings, [&](const TSNMPRec& reply) {
            answered = true;
            // An error status is still an answer, so it sets the error without counting as a
            // failed exchange, and the reply's bindings are shown as rows all the same.
            if (reply.ErrorStatus != 0)
              error = QString::fromStdString(tools::ErrorStatusMessage(reply, bindings));
            SnmpBinding binding;
            for (int32_t i = 0; i < reply.VariableCount(); ++i) {
              DecodeBinding(reply.Variable(i), binding);
              take(binding);
            }
          }))
        error = failed(*failure);
      else
        stopped = !answered;  // cancelled before it went
      break;
    }
    case TOperationKind::Walk:
    case TOperationKind::BulkWalk: {
      const bool bulk = request.Kind == TOperationKind::BulkWalk;
      // Roots are walked one after another; a failure or a cancel drops the remaining ones but
      // keeps the rows already taken.
      for (const OidArcs& root : request.Oids) {
        const tools::WalkEnd end = session.Walk(
            tools::WalkSettingsOf(o, bulk), root,
            [&](const SnmpBinding& b, const TSNMPMib&) { take(b); }, [&] { flush(false); });
        if (end.Failed) {
          error = failed(*end.Failed);
          break;
        }
        // Stopped after the answer in flight.
        if (*cancel) {
          stopped = true;
          break;
        }
      }
      break;
    }
  }
  // Sends what is left however little or recent it is; without it the last rows of a short
  // operation would be lost.
  flush(true);
  FBusy = false;
  emit Finished(error, stopped, objects, clock.elapsed());
}

}  // namespace kelvast::workbench
