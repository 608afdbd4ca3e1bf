// Operations on an agent off the window's thread: get, next, walk, bulkwalk
// and set on the asynchronous engine, with the command line's requests,
// walk and failure texts (tools::AsyncSession). Rows, progress and
// the log reach the window as queued signals; a walk streams its rows and its
// log entries in batches and stops when cancelled.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "snmp/value.h"
#include "tools/agent.h"
#include "tools/options.h"
#include "workbench/resultmodel.h"
#include "workbench/sessionlog.h"

namespace kelvast::workbench {

enum class TOperationKind { Get, Next, Walk, BulkWalk, Set };

// The command line's name of an operation ("get", "bulkwalk", ...).
const char* OperationName(TOperationKind kind);

struct TOperationRequest {
  TOperationKind Kind = TOperationKind::Get;
  tools::TAgentTarget Agent;
  std::vector<OidArcs> Oids;             // get, next, the walks' roots
  std::vector<tools::SendBinding> Sets;  // set
};

class TOperationRunner : public QObject {
  Q_OBJECT

 public:
  explicit TOperationRunner(QObject* parent = nullptr);
  ~TOperationRunner() override;

  // Starts the operation unless one is running (false then).
  bool Start(const TOperationRequest& request);
  // Asks the running operation to stop after the answer it waits for.
  void Cancel();
  bool Running() const { return FBusy; }

 signals:
  void Rows(const QList<kelvast::workbench::TResultRow>& rows);
  void Progress(quint64 objects, qint64 elapsedMs);
  void Logged(const QList<kelvast::workbench::TLogEntry>& entries);
  // error: empty on success; cancelled: the user stopped it.
  void Finished(const QString& error, bool cancelled, quint64 objects, qint64 elapsedMs);

 private:
  void Run(const TOperationRequest& request);
  QThread* FThread = nullptr;
  std::atomic<bool> FBusy = false;
  std::shared_ptr<std::atomic<bool>> FCancel;
};

}  // namespace kelvast::workbench

Q_DECLARE_METATYPE(kelvast::workbench::TResultRow)
