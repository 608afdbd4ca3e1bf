/*
 * Shows the process's MIB names as a searchable tree and extends them with further modules.
 * Rebuild turns the name table into tree items that each keep their dotted OID; Search and
 * ShowDetails turn that text back into arcs and look the object up again, so no item holds a
 * pointer into a table that a load may change. Each use of the table is under LockNames. That lock
 * has to be recursive: Search holds it while it selects an item, and the selection calls
 * ShowDetails, which locks again on the same thread.
 */
#include "workbench/mibbrowser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <sstream>

#include "tools/names.h"
#include "workbench/names.h"

namespace kelvast::workbench {

namespace {

constexpr int kOidRole = Qt::UserRole;

// The length is passed along because a string_view need not end in a null byte.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Dotted(mib::ArcSpan arcs) {
  return QString::fromStdString(mib::DottedText(mib::Arcs(arcs.begin(), arcs.end())));
}

// The switch has no default label, so a compiler can warn when a kind is added; Other and values
// outside the enumeration reach the return at the end.
const char* KindName(mib::NodeKind kind) {
  switch (kind) {
    case mib::NodeKind::Node:
      return "node";
    case mib::NodeKind::Scalar:
      return "scalar";
    case mib::NodeKind::Table:
      return "table";
    case mib::NodeKind::Row:
      return "row";
    case mib::NodeKind::Column:
      return "column";
    case mib::NodeKind::Notification:
      return "notification";
    case mib::NodeKind::Other:
      break;
  }
  return "other";
}

}  // namespace

QString NodeDetails(const mib::MibObject& o) {
  QStringList lines;
  // A field without a value gives no line, so the calls below need no checks of their own.
  const auto add = [&](const char* label, const QString& value) {
    if (!value.isEmpty()) lines.push_back(QLatin1String(label) + QStringLiteral(": ") + value);
  };
  add("Name", Text(o.Module).isEmpty() ? Text(o.Name) : Text(o.Module) + "::" + Text(o.Name));
  add("OID", Dotted(o.Oid));
  add("Kind", QLatin1String(KindName(o.Kind)));
  QString syntax = Text(o.Syntax);
  const QString base = Text(mib::BaseTypeName(o.Base));
  // A named syntax is followed by its base type, as in "DisplayString (OCTET STRING)". When both
  // are equal the name stands once, and without a syntax the base stands alone.
  if (!base.isEmpty() && base != syntax)
    syntax = syntax.isEmpty() ? base : syntax + QStringLiteral(" (") + base + QLatin1Char(')');
  add("Syntax", syntax);
  add("Enumeration", Text(o.Enums));
  add("Display hint", Text(o.Hint));
  add("Access", Text(o.Access));
  add("Status", Text(o.Status));
  add("Units", Text(o.Units));
  add("Index", Text(o.Index) + (o.Implied ? QStringLiteral(" (last IMPLIED)") : QString()));
  add("Augments", Text(o.Augments));
  add("Objects", Text(o.Objects));
  // Line breaks and runs of spaces in the description become single spaces, which keeps it to one
  // line like the other fields.
  add("Description", Text(o.Description).simplified());
  return lines.join(QLatin1Char('\n'));
}

bool NodeMatches(const mib::MibObject& o, const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return true;
  if (Text(o.Name).contains(t, Qt::CaseInsensitive)) return true;
  QString oid = t.startsWith(QLatin1Char('.')) ? t.mid(1) : t;
  const QString dotted = Dotted(o.Oid);
  // The added dot makes the prefix end at a whole arc: 1.3.6.1.2 matches 1.3.6.1.2.1 but not
  // 1.3.6.1.25.
  if (!oid.isEmpty() && oid[0].isDigit() &&
      (dotted == oid || dotted.startsWith(oid + QLatin1Char('.'))))
    return true;
  return Text(o.Description).contains(t, Qt::CaseInsensitive);
}

TMibBrowser::TMibBrowser(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName("mibSearch");
  FSearch->setPlaceholderText(tr("search name, OID or description"));
  FSearch->setClearButtonEnabled(true);
  layout->addWidget(FSearch);
  auto* split = new QSplitter(Qt::Vertical, this);
  FTree = new QTreeWidget(split);
  FTree->setObjectName("mibTree");
  FTree->setHeaderLabels({tr("Name"), tr("OID")});
  FTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  FDetails = new QTextBrowser(split);
  FDetails->setObjectName("mibDetails");
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);
  auto* load = new QHBoxLayout;
  FModule = new QLineEdit(this);
  FModule->setObjectName("mibModule");
  FModule->setPlaceholderText(tr("module or file, e.g. IF-MIB"));
  auto* loadButton = new QPushButton(tr("Load"), this);
  loadButton->setObjectName("mibLoad");
  load->addWidget(FModule, 1);
  load->addWidget(loadButton);
  layout->addLayout(load);
  FMessages = new QPlainTextEdit(this);
  FMessages->setObjectName("mibMessages");
  FMessages->setReadOnly(true);
  FMessages->setMaximumHeight(80);
  FMessages->setVisible(false);
  layout->addWidget(FMessages);

  connect(FSearch, &QLineEdit::returnPressed, this, [this] { Search(FSearch->text()); });
  // Typing alone does not filter. Emptying the field, also with its clear button, brings the
  // hidden nodes back without Enter.
  connect(FSearch, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.isEmpty()) Search(t);
  });
  const auto load1 = [this] {
    if (!FModule->text().trimmed().isEmpty()) LoadModules(FModule->text().trimmed());
  };
  connect(loadButton, &QPushButton::clicked, this, load1);
  connect(FModule, &QLineEdit::returnPressed, this, load1);
  // This also fires for the keyboard and when Search or Select sets the current item, not just for
  // clicks.
  connect(FTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowDetails(item); });
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    emit NodeActivated(item->text(0), item->data(0, kOidRole).toString());
  });
  Rebuild();
}

void TMibBrowser::Rebuild() {
  FTree->clear();
  const auto lock = LockNames();
  // One definition an identifier, the loaded ones over the built-in ones.
  std::map<mib::Arcs, const mib::MibObject*> byOid;
  // The later object of the same OID replaces the earlier one, so this rests on Objects() giving
  // the loaded ones last.
  for (const mib::MibObject* o : tools::Names().Objects())
    byOid[mib::Arcs(o->Oid.begin(), o->Oid.end())] = o;
  // The search for a parent relies on the map's order: a prefix comes before the longer
  // identifiers under it, so its item has been made by the time they look for it.
  std::map<mib::Arcs, QTreeWidgetItem*> items;
  for (const auto& [oid, object] : byOid) {
    QTreeWidgetItem* parent = nullptr;
    for (mib::Arcs up = oid; !up.empty() && parent == nullptr;) {
      up.pop_back();
      const auto found = items.find(up);
      if (found != items.end()) parent = found->second;
    }
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
    item->setText(0, Text(object->Name));
    item->setText(1, Dotted(object->Oid));
    // Select finds items by the text of column 1, Search and ShowDetails by this role, so both
    // must hold the same dotted form.
    item->setData(0, kOidRole, Dotted(object->Oid));
    items[oid] = item;
  }
  if (FTree->topLevelItemCount() > 0) FTree->topLevelItem(0)->setExpanded(true);
}

// The list of modules only grows, and each load names all of it again. "IF-MIB, TCP-MIB:UDP-MIB"
// is split into three names, and a name already listed is not added twice.
QString TMibBrowser::LoadModules(const QString& modules) {
  for (const QString& m :
       modules.split(QRegularExpression(QStringLiteral("[:,\\s]+")), Qt::SkipEmptyParts))
    if (!FModules.contains(m)) FModules.push_back(m);
  std::ostringstream warnings;
  bool loaded = false;
  {
    // One lock covers both configuring and preparing, so a worker that formats rows cannot use the
    // names between the two steps.
    const auto lock = LockNames();
    tools::MibOptions options;
    options.HaveModules = true;
    // Appended piece by piece: GCC 12 -O3 warns falsely of overlapping copies
    // in the concatenation.
    options.Modules = "+";
    // With IF-MIB and TCP-MIB listed, the option reads "+IF-MIB:TCP-MIB".
    options.Modules += FModules.join(QLatin1Char(':')).toStdString();
    tools::ConfigureNames(options);
    loaded = tools::PrepareNames(warnings);
  }
  // Needed after a failed load too, since the names were configured anew either way.
  Rebuild();
  QString text = QString::fromStdString(warnings.str()).trimmed();
  if (!loaded && text.isEmpty()) text = tr("this build cannot read MIB files");
  // On success the pane says what was loaded while the caller still gets an empty text; a warning
  // goes to both.
  FMessages->setPlainText(text.isEmpty() ? tr("loaded %1").arg(FModules.join(QStringLiteral(", ")))
                                         : text);
  FMessages->setVisible(true);
  return text;
}

void TMibBrowser::Search(const QString& text) {
  const auto lock = LockNames();
  const mib::MibTree& names = tools::Names();
  QTreeWidgetItem* first = nullptr;
  // Shows an item when it or something under it matches.
  std::function<bool(QTreeWidgetItem*)> filter = [&](QTreeWidgetItem* item) {
    bool any = false;
    // filter stands before "|| any" so that it runs for each child. The other way round, the first
    // match would skip the later siblings and leave them shown or hidden as the last search had
    // them.
    for (int i = 0; i < item->childCount(); ++i) any = filter(item->child(i)) || any;
    mib::Arcs oid;
    for (const QString& a : item->data(0, kOidRole).toString().split(QLatin1Char('.')))
      oid.push_back(a.toUInt());
    const mib::MibObject* o = names.Exact(oid);
    const bool self = !text.trimmed().isEmpty() && o != nullptr && NodeMatches(*o, text);
    // Children are visited before their parent, so when a node and one beneath it both match, the
    // lower one becomes the current item.
    if (self && first == nullptr) first = item;
    const bool shown = text.trimmed().isEmpty() || self || any;
    item->setHidden(!shown);
    // A node opens only for a match beneath it; a blank text shows all nodes again but collapses
    // them.
    item->setExpanded(!text.trimmed().isEmpty() && any);
    return self || any;
  };
  for (int i = 0; i < FTree->topLevelItemCount(); ++i) filter(FTree->topLevelItem(i));
  if (first != nullptr) FTree->setCurrentItem(first);
}

// Names and OIDs are both resolved to arcs first, so either finds the same item. The whole dotted
// text must match: an instance such as sysDescr.0 gives false unless the tree has a node for it.
bool TMibBrowser::Select(const QString& nameOrOid) {
  mib::Arcs oid;
  {
    const auto lock = LockNames();
    std::string error;
    if (!tools::ParseNamedOid(nameOrOid.toStdString(), oid, error)) return false;
  }
  const QString dotted = QString::fromStdString(mib::DottedText(oid));
  const QList<QTreeWidgetItem*> found =
      FTree->findItems(dotted, Qt::MatchExactly | Qt::MatchRecursive, 1);
  if (found.isEmpty()) return false;
  FTree->setCurrentItem(found.front());
  FTree->scrollToItem(found.front());
  return true;
}

QString TMibBrowser::SelectedName() const {
  const QTreeWidgetItem* item = FTree->currentItem();
  return item != nullptr ? item->text(0) : QString();
}

void TMibBrowser::ShowDetails(QTreeWidgetItem* item) {
  if (item == nullptr) {
    FDetails->clear();
    return;
  }
  const QString dotted = item->data(0, kOidRole).toString();
  {
    const auto lock = LockNames();
    mib::Arcs oid;
    for (const QString& a : dotted.split(QLatin1Char('.'))) oid.push_back(a.toUInt());
    const mib::MibObject* o = tools::Names().Exact(oid);
    FDetails->setPlainText(o != nullptr ? NodeDetails(*o) : dotted);
  }
  // The block above has given up its lock by now, but when Search made the selection its own lock
  // is still held while the slots run.
  emit NodeChosen(item->text(0), dotted);
}

}  // namespace kelvast::workbench
