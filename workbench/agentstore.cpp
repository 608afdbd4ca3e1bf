/*
 * Keeps the saved agents in memory, their plain settings in an INI file, and their community and
 * passphrases in the system's keyring. An agent's name ties the three together. Save and Remove
 * change the list in memory, rewrite the whole file from it, then update the keyring. The first
 * failure of the keyring itself is recorded in FKeyringProblem; from then on the secret methods
 * return without trying it again, and secrets live only in memory.
 */
#include "workbench/agentstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QSettings>
#include <QStandardPaths>

namespace kelvast::workbench {

namespace {

// The secrets of an agent, each under "<name>/<what>" in the keyring.
constexpr const char* kCommunity = "community";
constexpr const char* kAuthPassword = "auth-passphrase";
constexpr const char* kPrivPassword = "priv-passphrase";

// For example "router1/community". Changing this form, or the names above, would leave secrets
// that are already stored unfound.
QString SecretKey(const QString& agent, const char* what) {
  return agent + QLatin1Char('/') + QLatin1String(what);
}

// Runs a keyring job to its end (the job works through the event loop).
void RunJob(QKeychain::Job& job) {
  // The job lives on the caller's stack, and its result is read after it finishes, so it must not
  // delete itself.
  job.setAutoDelete(false);
  // Without a keyring the job has to fail, not store the secret in plain text.
  job.setInsecureFallback(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

// Whether a job's error is the keyring's own failure rather than an answer
// about one entry.
bool KeyringFailed(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError:
    // An ordinary answer: an agent without a passphrase has no entry, because WriteSecret deletes
    // the entry for an empty one.
    case QKeychain::EntryNotFound:
    case QKeychain::CouldNotDeleteEntry:
      return false;
    default:
      return true;
  }
}

QString KeyringMessage(const QKeychain::Job& job) {
  return QObject::tr(
             "the keyring is not available (%1): passphrases and communities are kept "
             "for this session only")
      .arg(job.errorString());
}

}  // namespace

// Only remembers where to look; the list stays empty until Load. The service name goes into every
// keyring job, so stores with different services don't see each other's secrets.
TAgentStore::TAgentStore(QString settingsPath, QString service)
    : FPath(std::move(settingsPath)), FService(std::move(service)) {}

QString TAgentStore::DefaultSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/agents.ini");
}

// The pointer leads into FAgents: use it before the next Load, Save or Remove, which can move or
// drop the agent.
const TSavedAgent* TAgentStore::Find(const QString& name) const {
  for (const TSavedAgent& a : FAgents)
    if (a.Name == name) return &a;
  return nullptr;
}

// Reads all the settings first and the secrets second, so that every named agent is listed even
// when the keyring can't be used.
void TAgentStore::Load() {
  FAgents.clear();
  QSettings s(FPath, QSettings::IniFormat);
  const int n = s.beginReadArray(QStringLiteral("agents"));
  for (int i = 0; i < n; ++i) {
    s.setArrayIndex(i);
    TSavedAgent a;
    a.Name = s.value("name").toString();
    // Without a name the agent could be neither found nor matched to its secrets.
    if (a.Name.isEmpty()) continue;
    tools::TAgentTarget& t = a.Target;
    t.Host = s.value("host").toString().toStdString();
    t.Port = s.value("port", "161").toString().toStdString();
    t.Ipv6Only = s.value("ipv6only", false).toBool();
    t.Version = s.value("version", tools::kDefaultVersion).toInt();
    t.User.Name = s.value("user").toString().toStdString();
    // The level and both protocols are stored as the enumerators' numbers, so those numbers must
    // not change between a write and a later read.
    t.User.Level = static_cast<TV3Flags>(s.value("level", 0).toInt());
    t.User.AuthMode = static_cast<TV3Auth>(s.value("auth", 0).toInt());
    t.User.PrivMode = static_cast<TV3Priv>(s.value("priv", 0).toInt());
    t.Context = s.value("context").toString().toStdString();
    t.TimeoutMs = s.value("timeout", tools::kDefaultTimeoutMs).toInt();
    t.Retries = s.value("retries", tools::kDefaultRetries).toInt();
    FAgents.push_back(a);
  }
  s.endArray();
  for (TSavedAgent& a : FAgents) {
    tools::TAgentTarget& t = a.Target;
    // False means the keyring is out of use, so the remaining agents are not tried. If one of the
    // two reads below fails instead, the next agent's community read returns false at once and
    // ends the loop here.
    if (!ReadSecret(SecretKey(a.Name, kCommunity), t.Community)) break;
    ReadSecret(SecretKey(a.Name, kAuthPassword), t.User.AuthPassword);
    ReadSecret(SecretKey(a.Name, kPrivPassword), t.User.PrivPassword);
  }
}

// Returns the reason when the agent is refused, which only a blank name causes. An agent of the
// same name is replaced where it stands, so the list keeps its order.
QString TAgentStore::Save(const TSavedAgent& agent) {
  if (agent.Name.trimmed().isEmpty()) return QObject::tr("the agent needs a name");
  bool replaced = false;
  for (TSavedAgent& a : FAgents)
    if (a.Name == agent.Name) {
      a = agent;
      replaced = true;
    }
  if (!replaced) FAgents.push_back(agent);
  WriteSettings();
  const tools::TAgentTarget& t = agent.Target;
  // The first secret that can't be written stops the rest. The result is not used, because the
  // failure is already in FKeyringProblem and the agent itself has been saved.
  WriteSecret(SecretKey(agent.Name, kCommunity), t.Community) &&
      WriteSecret(SecretKey(agent.Name, kAuthPassword), t.User.AuthPassword) &&
      WriteSecret(SecretKey(agent.Name, kPrivPassword), t.User.PrivPassword);
  return {};
}

void TAgentStore::Remove(const QString& name) {
  const qsizetype before = FAgents.size();
  FAgents.removeIf([&](const TSavedAgent& a) { return a.Name == name; });
  // An unknown name changes nothing, so neither the file nor the keyring is touched.
  if (FAgents.size() == before) return;
  WriteSettings();
  for (const char* what : {kCommunity, kAuthPassword, kPrivPassword})
    DeleteSecret(SecretKey(name, what));
}

void TAgentStore::WriteSettings() const {
  QSettings s(FPath, QSettings::IniFormat);
  // Clears the old array first: after going from three agents to two, the third one's keys would
  // otherwise stay in the file.
  s.remove(QStringLiteral("agents"));
  s.beginWriteArray(QStringLiteral("agents"), static_cast<int>(FAgents.size()));
  for (int i = 0; i < FAgents.size(); ++i) {
    s.setArrayIndex(i);
    const TSavedAgent& a = FAgents[i];
    const tools::TAgentTarget& t = a.Target;
    // No community and no passphrase here: those are the keyring's.
    s.setValue("name", a.Name);
    s.setValue("host", QString::fromStdString(t.Host));
    s.setValue("port", QString::fromStdString(t.Port));
    s.setValue("ipv6only", t.Ipv6Only);
    s.setValue("version", t.Version);
    s.setValue("user", QString::fromStdString(t.User.Name));
    s.setValue("level", static_cast<int>(t.User.Level));
    s.setValue("auth", static_cast<int>(t.User.AuthMode));
    s.setValue("priv", static_cast<int>(t.User.PrivMode));
    s.setValue("context", QString::fromStdString(t.Context));
    s.setValue("timeout", t.TimeoutMs);
    s.setValue("retries", t.Retries);
  }
  s.endArray();
  s.sync();
}

bool TAgentStore::WriteSecret(const QString& key, const std::string& secret) {
  if (!FKeyringProblem.isEmpty()) return false;
  // An empty secret is stored as no entry at all, so that an old value does not come back on the
  // next Load.
  if (secret.empty()) {
    DeleteSecret(key);
    return FKeyringProblem.isEmpty();
  }
  QKeychain::WritePasswordJob job(FService);
  job.setKey(key);
  // Stored as raw bytes, so the secret comes back from ReadSecret unchanged whatever its encoding.
  job.setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
  RunJob(job);
  if (job.error() == QKeychain::NoError) return true;
  FKeyringProblem = KeyringMessage(job);
  return false;
}

// True when the keyring answered, even if it has no such entry; secret is then empty. False means
// the keyring itself failed, now or earlier.
bool TAgentStore::ReadSecret(const QString& key, std::string& secret) {
  secret.clear();
  if (!FKeyringProblem.isEmpty()) return false;
  QKeychain::ReadPasswordJob job(FService);
  job.setKey(key);
  RunJob(job);
  if (job.error() == QKeychain::NoError) {
    const QByteArray data = job.binaryData();
    secret.assign(data.constData(), static_cast<size_t>(data.size()));
    return true;
  }
  if (!KeyringFailed(job)) return true;
  FKeyringProblem = KeyringMessage(job);
  return false;
}

void TAgentStore::DeleteSecret(const QString& key) {
  if (!FKeyringProblem.isEmpty()) return;
  QKeychain::DeletePasswordJob job(FService);
  job.setKey(key);
  RunJob(job);
  // A missing entry is no failure here: Remove asks for all three secrets without knowing which
  // were ever stored.
  if (KeyringFailed(job)) FKeyringProblem = KeyringMessage(job);
}

}  // namespace kelvast::workbench
