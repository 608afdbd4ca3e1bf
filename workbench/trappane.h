// The notifications pane: listens on a chosen address and port for traps and
// informs of every version (the communities and version-3 users of the saved
// agents, and communities typed in), shows each one decoded with names, and
// filters, clears and exports them. Receiving runs on a thread of its own.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "snmp/usm.h"
#include "tools/agent.h"
#include "tools/notification.h"
#include "workbench/traplistener.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace kelvast::workbench {

class TTrapPane : public QWidget {
  Q_OBJECT

 public:
  explicit TTrapPane(QWidget* parent = nullptr);
  ~TTrapPane() override;

  // The saved agents: their communities and version-3 users are accepted.
  void SetAgents(const std::vector<std::pair<QString, tools::TAgentTarget>>& agents);
  // Further version-3 users to accept.
  void SetUsers(const std::vector<TV3User>& users);
  void SetAddress(const QString& address);
  void SetPort(const QString& port);
  // Further communities, separated by commas.
  void SetCommunities(const QString& communities);

  // Starts (or restarts) listening; the outcome comes with ListeningChanged.
  void StartListening();
  void StopListening();
  // The port listened on; 0 when not listening.
  int ListeningPort() const { return FPort; }

  // Shows only the notifications with this text in any column (any case).
  void SetFilter(const QString& text);
  void Clear();
  // Writes the notifications shown as CSV; false with the reason in error.
  bool ExportCsv(const QString& path, QString& error) const;

  // The notifications shown, after the filter: the columns' texts, and the
  // whole notification as text.
  int RowCount() const;
  QStringList Row(int row) const;
  QString Details(int row) const;
  // The last failure to listen; empty when there was none.
  QString Problem() const { return FProblem; }

 signals:
  void ListeningChanged(bool listening);
  void NotificationsAdded(int count);

 private:
  void TakeBatch(const std::vector<TReceivedNotification>& batch, const TVerdictCounts& counts);
  void ShowCounts(const TVerdictCounts& counts);
  void ShowDetails();
  void Stopped();

  std::vector<std::string> FAgentCommunities;
  std::vector<TV3User> FAgentUsers, FUsers;
  std::unique_ptr<TTrapListener> FListener;
  int FPort = 0;
  QString FProblem;
  tools::NotificationDescriber FDescriber{tools::OutputStyle{}};
  tools::NotificationFields FFields;

  QLineEdit* FAddressEdit = nullptr;
  QLineEdit* FPortEdit = nullptr;
  QLineEdit* FCommunityEdit = nullptr;
  QPushButton* FListenButton = nullptr;
  QLabel* FStatus = nullptr;
  QLineEdit* FFilterEdit = nullptr;
  QLabel* FCounts = nullptr;
  QStandardItemModel* FModel = nullptr;
  QSortFilterProxyModel* FFilter = nullptr;
  QTableView* FTable = nullptr;
  QPlainTextEdit* FDetails = nullptr;
};

}  // namespace kelvast::workbench
