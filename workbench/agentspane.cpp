/*
 * Builds the agents list and its form, and moves agents between the form, the store and a pasted
 * line. Fill writes an agent into the widgets and CurrentAgent reads one back; the combo boxes are
 * tied to values by their index in the constant lists below. Choosing a list entry fills the form
 * from the store. Saving and deleting change the store first, then call Reload, which rebuilds the
 * list, shows the keyring's state and emits AgentsChanged.
 */
#include "workbench/agentspane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "tools/commandline.h"
#include "workbench/agentoptions.h"

namespace kelvast::workbench {

namespace {

// The order here is the order in the Auth box: the constructor adds the entries from this list and
// CurrentAgent uses the box's index to look up the value. The same goes for kPrivs.
const TV3Auth kAuths[] = {TV3Auth::AuthMD5,    TV3Auth::AuthSHA1,   TV3Auth::AuthSHA224,
                          TV3Auth::AuthSHA256, TV3Auth::AuthSHA384, TV3Auth::AuthSHA512};
const TV3Priv kPrivs[] = {TV3Priv::PrivDES,    TV3Priv::PrivAES,          TV3Priv::PrivAES192,
                          TV3Priv::PrivAES256, TV3Priv::PrivAES192Reeder, TV3Priv::PrivAES256Reeder,
                          TV3Priv::Priv3DES};
// These two lists must keep the order of the texts the constructor adds by hand ("1", "2c", "3"
// and the three levels). UpdateEnabled relies on it too: it takes index 2 as version 3, and level
// indexes 1 and 2 as the ones with authentication.
const int32_t kVersions[] = {SnmpVersion::V1, SnmpVersion::V2c, SnmpVersion::V3};
const TV3Flags kLevels[] = {TV3Flags::NoAuthNoPriv, TV3Flags::AuthNoPriv, TV3Flags::AuthPriv};

// The position of value in the list, for setCurrentIndex: V2c in kVersions gives 1. A value that
// is not listed gives 0, the first entry, so the result is always a valid index.
template <typename T, size_t N>
int IndexIn(const T (&list)[N], T value) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == value) return static_cast<int>(i);
  return 0;
}

// A field that shows dots instead of its text. The community gets one as well, since in versions 1
// and 2c it is what grants access.
QLineEdit* Secret(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

// The store is held by reference and must outlive the pane. It is shown as it stands: Load is not
// called here. The widgets belong to the pane through Qt's parent links, so none is deleted by
// hand.
TAgentsPane::TAgentsPane(TAgentStore& store, QWidget* parent) : QWidget(parent), FStore(store) {
  auto* layout = new QVBoxLayout(this);
  FList = new QListWidget(this);
  FList->setObjectName("agentList");
  layout->addWidget(FList, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(tr("New"), this);
  add->setObjectName("agentNew");
  auto* save = new QPushButton(tr("Save"), this);
  save->setObjectName("agentSave");
  auto* remove = new QPushButton(tr("Delete"), this);
  remove->setObjectName("agentDelete");
  buttons->addWidget(add);
  buttons->addWidget(save);
  buttons->addWidget(remove);
  layout->addLayout(buttons);

  auto* form = new QFormLayout;
  const auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  FName = edit("agentName");
  FHost = edit("agentHost");
  FPort = edit("agentPort");
  FPort->setPlaceholderText("161");
  FVersion = new QComboBox(this);
  FVersion->setObjectName("agentVersion");
  FVersion->addItems({"1", "2c", "3"});
  FCommunity = Secret(this, "agentCommunity");
  FUser = edit("agentUser");
  FLevel = new QComboBox(this);
  FLevel->setObjectName("agentLevel");
  FLevel->addItems({"noAuthNoPriv", "authNoPriv", "authPriv"});
  FAuth = new QComboBox(this);
  FAuth->setObjectName("agentAuth");
  for (TV3Auth a : kAuths) FAuth->addItem(tools::AuthProtocolName(a));
  FAuthPassword = Secret(this, "agentAuthPassword");
  FPriv = new QComboBox(this);
  FPriv->setObjectName("agentPriv");
  for (TV3Priv p : kPrivs) FPriv->addItem(tools::PrivProtocolName(p));
  FPrivPassword = Secret(this, "agentPrivPassword");
  FContext = edit("agentContext");
  FTimeout = new QSpinBox(this);
  FTimeout->setObjectName("agentTimeout");
  // A spin box clamps what setValue gives it: an agent with a timeout of 5 ms is shown, and read
  // back by CurrentAgent, as 10 ms. The retries are held to 0 to 100 in the same way.
  FTimeout->setRange(10, 600000);
  FTimeout->setSuffix(" ms");
  FTimeout->setValue(tools::kDefaultTimeoutMs);
  FRetries = new QSpinBox(this);
  FRetries->setObjectName("agentRetries");
  FRetries->setRange(0, 100);
  FRetries->setValue(tools::kDefaultRetries);
  form->addRow(tr("Name"), FName);
  form->addRow(tr("Host"), FHost);
  form->addRow(tr("Port"), FPort);
  form->addRow(tr("Version"), FVersion);
  form->addRow(tr("Community"), FCommunity);
  form->addRow(tr("User"), FUser);
  form->addRow(tr("Level"), FLevel);
  form->addRow(tr("Auth"), FAuth);
  form->addRow(tr("Auth passphrase"), FAuthPassword);
  form->addRow(tr("Privacy"), FPriv);
  form->addRow(tr("Privacy passphrase"), FPrivPassword);
  form->addRow(tr("Context"), FContext);
  form->addRow(tr("Timeout"), FTimeout);
  form->addRow(tr("Retries"), FRetries);
  layout->addLayout(form);

  FImport = edit("agentImport");
  FImport->setPlaceholderText(tr("paste a kelvast-snmp or snmpget … line"));
  auto* importButton = new QPushButton(tr("Fill"), this);
  importButton->setObjectName("agentImportButton");
  auto* importRow = new QHBoxLayout;
  importRow->addWidget(FImport, 1);
  importRow->addWidget(importButton);
  layout->addLayout(importRow);
  FMessage = new QLabel(this);
  FMessage->setObjectName("agentMessage");
  FMessage->setWordWrap(true);
  layout->addWidget(FMessage);
  FKeyring = new QLabel(this);
  FKeyring->setObjectName("keyringStatus");
  FKeyring->setWordWrap(true);
  FKeyring->setStyleSheet("color: #a00");
  layout->addWidget(FKeyring);

  // A new agent exists only in the form until Save; the store is not touched here.
  connect(add, &QPushButton::clicked, this, [this] {
    FList->clearSelection();
    Fill(QString(), tools::TAgentTarget{});
    FName->setFocus();
  });
  connect(save, &QPushButton::clicked, this, &TAgentsPane::SaveForm);
  connect(remove, &QPushButton::clicked, this, &TAgentsPane::DeleteCurrent);
  connect(FList, &QListWidget::currentTextChanged, this, [this](const QString& name) {
    // The list also reports an empty text when it loses its current item, as when Reload clears
    // it. Find then returns null and the form keeps its content.
    if (const TSavedAgent* a = FStore.Find(name)) Fill(a->Name, a->Target);
  });
  const auto import = [this] { Import(FImport->text()); };
  connect(importButton, &QPushButton::clicked, this, import);
  connect(FImport, &QLineEdit::returnPressed, this, import);
  connect(FVersion, &QComboBox::currentIndexChanged, this, &TAgentsPane::UpdateEnabled);
  connect(FLevel, &QComboBox::currentIndexChanged, this, &TAgentsPane::UpdateEnabled);
  // The signal this emits reaches nobody outside, as no one can have connected to the pane yet.
  Reload(QString());
  // The boxes were filled before their signals were connected, so the first enabled state has to
  // be set by hand.
  UpdateEnabled();
}

// With a name, the entry is selected again and the form is refilled from the store; with an empty
// one, the form is left alone and the caller deals with it. AgentsChanged comes last, so that
// listeners find the list and the form already up to date.
void TAgentsPane::Reload(const QString& select) {
  FList->clear();
  for (const TSavedAgent& a : FStore.Agents()) FList->addItem(a.Name);
  FKeyring->setText(FStore.KeyringProblem());
  FKeyring->setVisible(!FStore.KeyringProblem().isEmpty());
  if (!select.isEmpty()) SelectAgent(select);
  emit AgentsChanged();
}

bool TAgentsPane::SelectAgent(const QString& name) {
  const QList<QListWidgetItem*> found = FList->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return false;
  // Filling the form is left to the currentTextChanged handler, which this sets off when the
  // current item changes.
  FList->setCurrentItem(found.front());
  return true;
}

void TAgentsPane::Fill(const QString& name, const tools::TAgentTarget& t) {
  FName->setText(name);
  FHost->setText(QString::fromStdString(t.Host));
  FPort->setText(QString::fromStdString(t.Port));
  FVersion->setCurrentIndex(IndexIn(kVersions, t.Version));
  FCommunity->setText(QString::fromStdString(t.Community));
  FUser->setText(QString::fromStdString(t.User.Name));
  FLevel->setCurrentIndex(IndexIn(kLevels, t.User.Level));
  FAuth->setCurrentIndex(IndexIn(kAuths, t.User.AuthMode));
  FAuthPassword->setText(QString::fromStdString(t.User.AuthPassword));
  FPriv->setCurrentIndex(IndexIn(kPrivs, t.User.PrivMode));
  FPrivPassword->setText(QString::fromStdString(t.User.PrivPassword));
  FContext->setText(QString::fromStdString(t.Context));
  FTimeout->setValue(t.TimeoutMs);
  FRetries->setValue(t.Retries);
  UpdateEnabled();
}

// Reads every field, enabled or not: a version 2c agent keeps the user and passphrases that were
// typed for version 3. Host and port are trimmed, but the community, user, passphrases and context
// are taken exactly as typed, as a space may belong to them.
std::optional<tools::TAgentTarget> TAgentsPane::CurrentAgent() const {
  if (FHost->text().trimmed().isEmpty()) return std::nullopt;
  tools::TAgentTarget t;
  t.Host = FHost->text().trimmed().toStdString();
  t.Port = FPort->text().trimmed().isEmpty() ? "161" : FPort->text().trimmed().toStdString();
  // The indexes can't be -1: every box has entries from the constructor on, and Fill only sets
  // what IndexIn returns.
  t.Version = kVersions[FVersion->currentIndex()];
  t.Community = FCommunity->text().toStdString();
  t.User.Name = FUser->text().toStdString();
  t.User.Level = kLevels[FLevel->currentIndex()];
  t.User.AuthMode = kAuths[FAuth->currentIndex()];
  t.User.AuthPassword = FAuthPassword->text().toStdString();
  t.User.PrivMode = kPrivs[FPriv->currentIndex()];
  t.User.PrivPassword = FPrivPassword->text().toStdString();
  t.Context = FContext->text().toStdString();
  t.TimeoutMs = FTimeout->value();
  t.Retries = FRetries->value();
  return t;
}

QString TAgentsPane::CurrentName() const {
  return FName->text().trimmed();
}

// The store files agents by name, so saving under a changed name adds a second agent and leaves
// the first in place. A keyring failure is not an error here: the save goes through, and Reload
// shows the problem in its own label.
void TAgentsPane::SaveForm() {
  const std::optional<tools::TAgentTarget> agent = CurrentAgent();
  if (!agent) {
    Say(tr("the agent needs a host"), true);
    return;
  }
  // An unnamed agent is saved under its host, so "router1" in Host alone gives an agent called
  // router1.
  const QString name = CurrentName().isEmpty() ? FHost->text().trimmed() : CurrentName();
  const QString error = FStore.Save(TSavedAgent{name, *agent});
  if (!error.isEmpty()) {
    Say(error, true);
    return;
  }
  Reload(name);
  Say(tr("saved %1").arg(name), false);
}

// Deletes the agent named in the form, whichever entry the list shows as current; a name that was
// never saved does nothing. The name is copied first, because the form is emptied before the
// message needs it.
void TAgentsPane::DeleteCurrent() {
  const QString name = CurrentName();
  if (FStore.Find(name) == nullptr) return;
  FStore.Remove(name);
  Reload(QString());
  Fill(QString(), tools::TAgentTarget{});
  Say(tr("deleted %1").arg(name), false);
}

bool TAgentsPane::Import(const QString& line) {
  TImportedLine imported;
  QString error;
  if (!ImportCommandLine(line, imported, error)) {
    Say(error, true);
    return false;
  }
  // The form is about to show an agent that is not the selected one.
  FList->clearSelection();
  // Passphrases the line took from the environment stay as typed in the form.
  tools::TAgentTarget agent = imported.Agent;
  // Has to happen before Fill, which overwrites both passphrase fields.
  if (agent.User.AuthPassword.empty())
    agent.User.AuthPassword = FAuthPassword->text().toStdString();
  if (agent.User.PrivPassword.empty())
    agent.User.PrivPassword = FPrivPassword->text().toStdString();
  // The host serves as the name, so saving without changing it replaces a saved agent already
  // called that.
  Fill(QString::fromStdString(agent.Host), agent);
  Say(tr("filled from the command line"), false);
  // Emitted after Fill, so a listener that calls CurrentAgent gets the imported agent.
  emit Imported(imported);
  return true;
}

// Only fields the version and level use can be edited. With version 3 and authNoPriv (index 1),
// the authentication fields are open and the privacy ones closed. Closing a field does not clear
// it.
void TAgentsPane::UpdateEnabled() {
  const bool v3 = FVersion->currentIndex() == 2;
  const int level = FLevel->currentIndex();
  FCommunity->setEnabled(!v3);
  FUser->setEnabled(v3);
  FLevel->setEnabled(v3);
  FAuth->setEnabled(v3 && level >= 1);
  FAuthPassword->setEnabled(v3 && level >= 1);
  FPriv->setEnabled(v3 && level == 2);
  FPrivPassword->setEnabled(v3 && level == 2);
  FContext->setEnabled(v3);
}

void TAgentsPane::Say(const QString& text, bool problem) {
  FMessage->setText(text);
  // An empty style sheet takes the red of an earlier problem away again.
  FMessage->setStyleSheet(problem ? "color: #a00" : QString());
}

}  // namespace kelvast::workbench
