// The MIB tree: the built-in names and the modules loaded (the one loader
// and cache, tools/names.h), searched by name, OID or description, with the details
// of the chosen node; loading a module shows what the loader warned about
// (a missing module is named with the file that imports it).
#pragma once

#include <QStringList>
#include <QWidget>

#include "mib/mib.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvast::workbench {

// The details of a definition as the pane shows them, one "Label: value" a line.
QString NodeDetails(const mib::MibObject& object);

// Whether the definition matches a search text: in its name, its dotted OID
// (as a prefix, with or without a leading dot) or its description, ignoring case.
bool NodeMatches(const mib::MibObject& object, const QString& text);

class TMibBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit TMibBrowser(QWidget* parent = nullptr);

  // Reads the modules (names or paths, ':'-separated) on top of those loaded
  // so far; the warnings of the load, one a line (empty when none).
  QString LoadModules(const QString& modules);
  // Shows only what matches the text (and the nodes above it).
  void Search(const QString& text);
  // Selects the node of that name or OID; false when there is none.
  bool Select(const QString& nameOrOid);
  // The selected node as the operations take it: its name ("sysDescr") and OID.
  QString SelectedName() const;

 signals:
  // A node was chosen (clicked or selected): its name and its dotted OID.
  void NodeChosen(const QString& name, const QString& oid);
  // A node was double-clicked: what it names should be read.
  void NodeActivated(const QString& name, const QString& oid);

 private:
  void Rebuild();
  void ShowDetails(QTreeWidgetItem* item);
  QLineEdit* FSearch = nullptr;
  QTreeWidget* FTree = nullptr;
  QTextBrowser* FDetails = nullptr;
  QLineEdit* FModule = nullptr;
  QPlainTextEdit* FMessages = nullptr;
  QStringList FModules;
};

}  // namespace kelvast::workbench
