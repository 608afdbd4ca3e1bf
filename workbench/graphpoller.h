// The graph's poller: asks every object of the graph, with sysUpTime.0 in the
// same GET, once per interval, on a thread of its own through the library's
// asynchronous requester, and hands each sample over as a signal (queued to
// whoever listens on another thread).
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "snmp/snmpasync.h"
#include "snmp/value.h"
#include "tools/agent.h"
#include "tools/rate.h"

class QTimer;

namespace kelvast::workbench {

// One object of one agent that a graph follows.
struct TGraphObject {
  int Series = 0;
  tools::TAgentTarget Agent;
  OidArcs Oid;
};

// What one poll brought for one object.
struct TGraphSample {
  int Series = 0;
  tools::TRateSample Sample;  // Time: seconds since the poller's epoch
  qint64 WallMs = 0;          // when it came: milliseconds since 1970 (UTC)
  QString Problem;            // why no value came; empty when one did
};

// Reads one answer to a GET of an object and sysUpTime.0 into a sample (the
// time fields are the caller's).
void ReadGraphAnswer(const TAsyncResult& result, const OidArcs& oid, TGraphSample& out);

class TGraphPoller : public QObject {
  Q_OBJECT

 public:
  // Sample times count from epoch.
  explicit TGraphPoller(std::chrono::steady_clock::time_point epoch);
  ~TGraphPoller() override;

  // Called on the poller's thread (queued from any other):
  // The objects to ask for from now on.
  void SetObjects(std::vector<TGraphObject> objects);
  // Polls now and then every intervalMs.
  void Start(int intervalMs);
  void Stop();
  // One round: every object once.
  void Poll();

  // From any thread: no more requests; a round under way ends with what is in
  // flight.
  void Abort() { FAborted = true; }

 signals:
  void Sampled(kelvast::workbench::TGraphSample sample);
  void RoundDone();

 private:
  std::chrono::steady_clock::time_point FEpoch;
  std::vector<TGraphObject> FObjects;
  // Per object: the identifiers asked for (the object, sysUpTime.0).
  std::vector<std::vector<std::string>> FOids;
  QTimer* FTimer = nullptr;
  int FIntervalMs = 0;
  std::atomic<bool> FAborted{false};
  // One requester per timeout and retries; all share the workbench's
  // version-3 caches with its operations and table reads.
  std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TSNMPAsync>> FEngines;
  std::shared_ptr<TV3KeyCache> FKeys;
  std::shared_ptr<TV3EngineCache> FEnginesSeen;
};

}  // namespace kelvast::workbench

Q_DECLARE_METATYPE(kelvast::workbench::TGraphSample)
