// The log of the session: every request and reply, decoded, with the bytes of
// the datagram in hex on demand.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "snmp/value.h"

class QCheckBox;
class QPlainTextEdit;
class QTimer;

namespace kelvast {
class TSNMPRec;
}

namespace kelvast::workbench {

struct TLogEntry {
  QDateTime When;   // in UTC (the time zone is looked up only when shown)
  QString Heading;  // "→ 127.0.0.1:161 GetNextRequest id 42", "← ... Response ..."
  // The bindings, decoded; shown as text (with the names of the time) only
  // when the log is.
  std::vector<SnmpBinding> Bindings;
  QByteArray Bytes;  // the datagram as it went or came
};

// An entry for a message: outgoing (a request) or incoming (a reply). A reply
// with an error names it. id: the request-id the message carried.
TLogEntry LogEntryOf(bool outgoing, const QString& peer, const TSNMPRec& message,
                     const std::string& datagram, int32_t id);
// An entry for a request that brought no answer.
TLogEntry LogFailure(const QString& peer, const QString& why);

// The entry as the log shows it; with hex, the datagram's bytes follow, 16 a line.
QString LogText(const TLogEntry& entry, bool hex);

class TSessionLog : public QWidget {
  Q_OBJECT

 public:
  explicit TSessionLog(QWidget* parent = nullptr);
  void Add(const TLogEntry& entry);
  void Clear();
  const QList<TLogEntry>& Entries() const { return FEntries; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Render();
  void Flush();
  QList<TLogEntry> FEntries;
  qsizetype FShown = 0;  // the entries in the text, the first of FEntries
  QTimer* FFlush = nullptr;
  QPlainTextEdit* FText = nullptr;
  QCheckBox* FHex = nullptr;
};

}  // namespace kelvast::workbench

Q_DECLARE_METATYPE(kelvast::workbench::TLogEntry)
