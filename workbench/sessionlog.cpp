/*
 * Turns messages into log entries and shows them as text in batches. An entry holds decoded
 * bindings and raw bytes, and LogText makes words of them only when they are to be shown. Add
 * stores an entry and starts a short timer, and Flush appends what is new if the log is visible.
 * FShown links the two: the entries before it have been written to the text, the rest are waiting.
 */
#include "workbench/sessionlog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "snmp/snmpsend.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "workbench/names.h"

namespace kelvast::workbench {

TLogEntry LogEntryOf(bool outgoing, const QString& peer, const TSNMPRec& message,
                     const std::string& datagram, int32_t id) {
  TLogEntry e;
  e.When = QDateTime::currentDateTimeUtc();
  QString heading = outgoing ? QStringLiteral("→ ") : QStringLiteral("← ");
  heading += peer + QLatin1Char(' ') + QString::fromStdString(tools::PduTypeName(message.PDUType)) +
             QStringLiteral(" id %1").arg(id);
  // Tested before the error: a GetBulk request carries these two numbers in the places where other
  // PDUs have error status and error index.
  if (message.PDUType == PduType::GetBulkRequest)
    heading += QStringLiteral(" non-repeaters %1 max-repetitions %2")
                   .arg(message.NonRepeaters)
                   .arg(message.MaxRepetitions);
  else if (message.ErrorStatus != 0)
    heading += QStringLiteral(" error %1 at %2")
                   .arg(QString::fromStdString(tools::ErrorStatusName(message.ErrorStatus)))
                   .arg(message.ErrorIndex);
  if (message.Version == SnmpVersion::V3)
    heading += QStringLiteral(" (user %1)").arg(QString::fromStdString(message.UserName));
  e.Heading = heading;
  e.Bindings.resize(static_cast<size_t>(message.VariableCount()));
  for (int32_t i = 0; i < message.VariableCount(); ++i)
    DecodeBinding(message.Variable(i), e.Bindings[static_cast<size_t>(i)]);
  // The length is passed along, so zero bytes inside the datagram do not end the copy.
  e.Bytes = QByteArray(datagram.data(), static_cast<qsizetype>(datagram.size()));
  return e;
}

// There are no bindings and no bytes, so LogText gives the heading line alone, with hex or
// without.
TLogEntry LogFailure(const QString& peer, const QString& why) {
  TLogEntry e;
  e.When = QDateTime::currentDateTimeUtc();
  e.Heading = QStringLiteral("✗ ") + peer + QLatin1Char(' ') + why;
  return e;
}

QString LogText(const TLogEntry& entry, bool hex) {
  QString text = entry.When.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + entry.Heading;
  if (!entry.Bindings.empty()) {
    const tools::OutputStyle style;
    const auto lock = LockNames();
    for (const SnmpBinding& binding : entry.Bindings)
      text += QStringLiteral("\n  ") + QString::fromStdString(tools::BindingLine(binding, style));
  }
  if (hex && !entry.Bytes.isEmpty()) {
    // A datagram of 40 bytes gives lines of 16, 16 and 8; mid stops at the end by itself.
    for (qsizetype i = 0; i < entry.Bytes.size(); i += 16)
      text += QStringLiteral("\n    ") +
              QString::fromLatin1(entry.Bytes.mid(i, 16).toHex(' ').toUpper());
  }
  return text;
}

TSessionLog::TSessionLog(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  FHex = new QCheckBox(tr("Show bytes in hex"), this);
  FHex->setObjectName("logHex");
  auto* clear = new QPushButton(tr("Clear"), this);
  clear->setObjectName("logClear");
  bar->addWidget(FHex);
  bar->addStretch();
  bar->addWidget(clear);
  layout->addLayout(bar);
  FText = new QPlainTextEdit(this);
  FText->setObjectName("log");
  FText->setReadOnly(true);
  // Limits the lines in the widget only. FEntries keeps all entries until Clear.
  FText->setMaximumBlockCount(200000);
  FText->setFont(QFont(QStringLiteral("monospace")));
  layout->addWidget(FText);
  FFlush = new QTimer(this);
  FFlush->setSingleShot(true);
  FFlush->setInterval(100);
  connect(FFlush, &QTimer::timeout, this, &TSessionLog::Flush);
  connect(FHex, &QCheckBox::toggled, this, &TSessionLog::Render);
  connect(clear, &QPushButton::clicked, this, &TSessionLog::Clear);
}

// A timer already running is not started again; otherwise a steady stream would keep putting the
// text off.
void TSessionLog::Add(const TLogEntry& entry) {
  FEntries.push_back(entry);
  // Shown together a moment later: a fast walk sends many entries at once.
  if (!FFlush->isActive()) FFlush->start();
}

void TSessionLog::Flush() {
  // Hidden, the log waits until it is shown: a walk streaming into the table
  // does not lay out text nobody sees.
  if (FShown >= FEntries.size() || !isVisible()) return;
  QStringList pending;
  // With FShown at 10 and 14 entries, entries 10 to 13 are appended and FShown becomes 14.
  for (qsizetype i = FShown; i < FEntries.size(); ++i)
    pending.push_back(LogText(FEntries[i], FHex->isChecked()));
  FShown = FEntries.size();
  FText->appendPlainText(pending.join(QLatin1Char('\n')));
}

// Qt has marked the widget visible by now, so Flush passes its check and writes what had waited.
void TSessionLog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Flush();
}

void TSessionLog::Clear() {
  FEntries.clear();
  // Must go back with the list: left at 50, it would hold back the next 50 entries.
  FShown = 0;
  FText->clear();
}

// Writes every entry anew, since the hex switch changes old entries too. While hidden, the text
// stays empty until showEvent.
void TSessionLog::Render() {
  FShown = 0;
  FText->clear();
  Flush();
}

}  // namespace kelvast::workbench
