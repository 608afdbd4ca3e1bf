/*
 * Finds and lists saved agents by name, and prepares and writes the text of an export.
 */
#include "workbench/graphsupport.h"

#include <QComboBox>
#include <QFile>
#include <QTextStream>

#include "tools/csv.h"

namespace kelvast::workbench {

// The pointer leads into the list itself, so it holds only while the list is unchanged. Where two
// agents have the same name, the first one wins.
const tools::TAgentTarget* FindAgent(const TSavedAgents& agents, const QString& name) {
  for (const auto& [agentName, target] : agents)
    if (agentName == name) return &target;
  return nullptr;
}

void ListAgents(QComboBox* box, const TSavedAgents& agents) {
  const QString current = box->currentText();
  box->clear();
  for (const auto& a : agents) box->addItem(a.first);
  const int index = box->findText(current);
  if (index >= 0) box->setCurrentIndex(index);
}

QString CsvField(const QString& text) {
  return QString::fromStdString(tools::CsvField(text.toStdString()));
}

bool WriteTextFile(const QString& path, const std::function<void(QTextStream&)>& write,
                   QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    error = file.errorString();
    return false;
  }
  QTextStream out(&file);
  write(out);
  // The stream buffers what it is given, so the text must reach the file before the file is
  // closed.
  out.flush();
  file.close();
  if (file.error() != QFileDevice::NoError) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace kelvast::workbench
