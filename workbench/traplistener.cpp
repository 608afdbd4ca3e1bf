/*
 * Receives SNMP notifications on a thread and passes them on in batches. The thread owns both the
 * socket and the receiver that judges each datagram; it sends back the receiver's answer where
 * there is one, copies accepted notifications into plain structures and emits them with the
 * verdict totals. Fill turns such a structure back into a record on the other side. While the
 * thread runs, only the stop flag is set from outside, so communities and users must be given at
 * construction.
 */
#include "workbench/traplistener.h"

#include <chrono>

#include "net/socketerror.h"
#include "net/udpreceiver.h"

namespace kelvast::workbench {

namespace {

// What is handed over at a time: the notifications of this long, or this many.
constexpr auto kBatchTime = std::chrono::milliseconds(100);
constexpr size_t kBatchSize = 500;
// Room the system keeps for datagrams waiting to be read (bursts).
constexpr int kReceiveBuffer = 4 << 20;

}  // namespace

// Mirrors the copying in run(): a field added to one belongs in the other too, or it stays at its
// default.
void TReceivedNotification::Fill(TSNMPRec& rec) const {
  rec.Reset();
  rec.Version = Version;
  rec.PDUType = PduType;
  rec.Community = Community;
  rec.UserName = UserName;
  rec.Flags = Level;
  rec.AuthEngineID = EngineId;
  rec.ContextName = Context;
  rec.OldTrapEnterprise = Enterprise;
  rec.OldTrapHost = AgentAddress;
  rec.OldTrapGen = Generic;
  rec.OldTrapSpec = Specific;
  rec.OldTrapTimeTicks = UpTime;
  for (const auto& [oid, value, tag] : Bindings) rec.AddVariable(oid, value, tag);
}

TTrapListener::TTrapListener(QString address, QString port, std::vector<std::string> communities,
                             std::vector<TV3User> users, QObject* parent)
    : QThread(parent),
      FAddress(std::move(address)),
      FPort(std::move(port)),
      FCommunities(std::move(communities)),
      FUsers(std::move(users)) {}

// Stops first, then waits, so that run() has returned before the members it reads go away.
TTrapListener::~TTrapListener() {
  Stop();
  wait();
}

void TTrapListener::run() {
  TNotificationReceiver receiver;
  for (const std::string& c : FCommunities) receiver.AddCommunity(c);
  for (const TV3User& u : FUsers) receiver.AddUser(u);
  TUDPReceiver socket;
  const std::string address = FAddress.toStdString();
  if (!socket.Bind(address, FPort.toStdString())) {
    const int error = socket.LastError();
    QString message = tr("cannot listen on %1 port %2: %3")
                          .arg(FAddress, FPort, QString::fromStdString(SocketErrorText(error)));
    if (SocketFault(error) == TSocketFault::Denied)
      message +=
          tr(" (ports below 1024 need root or CAP_NET_BIND_SERVICE; choose another port, "
             "such as 1162)");
    else if (SocketFault(error) == TSocketFault::AddressInUse)
      message +=
          tr(" (another trap receiver, such as snmptrapd, may have it; choose another port)");
    emit Failed(message);
    return;
  }
  socket.SetReceiveBuffer(kReceiveBuffer);
  // Asked of the socket, so that with port 0 the port the system chose is reported.
  emit Listening(socket.LocalPort());

  std::vector<TReceivedNotification> batch;
  TVerdictCounts counts{};
  auto sent = std::chrono::steady_clock::now();
  bool changed = false;
  // The counts are totals since the start, not those of the batch. Clearing puts the moved-from
  // vector back into a known, empty state.
  const auto handOver = [&] {
    for (size_t v = 0; v < kNotifyVerdicts; ++v)
      counts[v] = receiver.Count(static_cast<TNotifyVerdict>(v));
    emit Received(std::move(batch), counts);
    batch.clear();
    changed = false;
    sent = std::chrono::steady_clock::now();
  };
  std::string data, answer;
  TUDPAddress from;
  while (!FStop) {
    const TUDPReceiver::Wait wait = socket.Receive(data, from, 50);
    if (wait == TUDPReceiver::Wait::Failed) {
      emit Failed(tr("receiving failed: %1")
                      .arg(QString::fromStdString(SocketErrorText(socket.LastError()))));
      break;
    }
    if (wait == TUDPReceiver::Wait::Datagram) {
      const TNotifyVerdict verdict = receiver.Handle(data, answer);
      if (!answer.empty()) socket.SendTo(answer, from);
      // Set for every verdict, so the counts of dropped datagrams go out even with an empty batch.
      changed = true;
      if (verdict == TNotifyVerdict::Accepted) {
        const TSNMPRec& n = receiver.Notification();
        TReceivedNotification r;
        r.Time = QDateTime::currentDateTime();
        const QString ip = QString::fromStdString(from.Text());
        r.From = (ip.contains(':') ? "[" + ip + "]" : ip) + ":" + QString::number(from.Port());
        r.Version = n.Version;
        r.PduType = n.PDUType;
        r.Community = n.Community;
        r.UserName = n.UserName;
        r.Level = n.Flags;
        r.EngineId = n.AuthEngineID;
        r.Context = n.ContextName;
        r.Enterprise = n.OldTrapEnterprise;
        r.AgentAddress = n.OldTrapHost;
        r.Generic = n.OldTrapGen;
        r.Specific = n.OldTrapSpec;
        r.UpTime = n.OldTrapTimeTicks;
        for (int32_t i = 0; i < n.VariableCount(); ++i) {
          const TSNMPMib& b = n.Variable(i);
          r.Bindings.emplace_back(b.OidText, b.ValueText, b.ValueTag);
        }
        batch.push_back(std::move(r));
      }
    }
    // A datagram after a long silence goes out at once, the last hand-over being more than 100 ms
    // ago. One that comes 30 ms after a hand-over waits until the 100 ms are over, 500 are
    // gathered or a Receive brings no datagram.
    if (changed &&
        (batch.size() >= kBatchSize || std::chrono::steady_clock::now() - sent >= kBatchTime ||
         wait != TUDPReceiver::Wait::Datagram))
      handOver();
  }
  // What was gathered since the last hand-over still goes out after a stop or a failure.
  if (changed) handOver();
}

}  // namespace kelvast::workbench
