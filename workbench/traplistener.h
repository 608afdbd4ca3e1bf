// The notifications pane's receiver: a thread that listens on a UDP port,
// judges each datagram with the library's notification receiver, answers
// informs and engine discovery, and hands the accepted notifications over in
// batches (queued to the pane's thread, which names and shows them).
#pragma once

#include <QDateTime>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "snmp/receiver.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast::workbench {

// One accepted notification, as much of the message as showing it needs.
struct TReceivedNotification {
  QDateTime Time;
  QString From;  // "127.0.0.1:40000", "[::1]:40000"
  int32_t Version = 0;
  int32_t PduType = 0;
  std::string Community;
  std::string UserName;
  TV3Flags Level = TV3Flags::NoAuthNoPriv;
  std::string EngineId;
  std::string Context;
  std::string Enterprise, AgentAddress;  // version 1, as the record holds them
  int32_t Generic = 0, Specific = 0, UpTime = 0;
  std::vector<std::tuple<std::string, std::string, int32_t>> Bindings;  // OID, value, tag

  // Fills a record (reset first) with it, for the formatter.
  void Fill(TSNMPRec& rec) const;
};

// How many datagrams got each verdict so far.
using TVerdictCounts = std::array<quint64, kNotifyVerdicts>;

class TTrapListener : public QThread {
  Q_OBJECT

 public:
  TTrapListener(QString address, QString port, std::vector<std::string> communities,
                std::vector<TV3User> users, QObject* parent = nullptr);
  ~TTrapListener() override;

  // Ends the listening within a fraction of a second.
  void Stop() { FStop = true; }

 signals:
  // Bound: the port it listens on.
  void Listening(int port);
  // Could not listen (or receiving failed): why.
  void Failed(QString message);
  void Received(std::vector<kelvast::workbench::TReceivedNotification> batch,
                kelvast::workbench::TVerdictCounts counts);

 protected:
  void run() override;

 private:
  QString FAddress, FPort;
  std::vector<std::string> FCommunities;
  std::vector<TV3User> FUsers;
  std::atomic<bool> FStop{false};
};

}  // namespace kelvast::workbench

Q_DECLARE_METATYPE(std::vector<kelvast::workbench::TReceivedNotification>)
Q_DECLARE_METATYPE(kelvast::workbench::TVerdictCounts)
