// The saved agents: the plain fields in a settings file under the user's
// configuration directory, the community and the passphrases in the desktop's
// keyring. Without a keyring the secrets live in memory for the session only;
// they are never written to the settings file.
#pragma once

#include <QList>
#include <QString>

#include "tools/agent.h"

namespace kelvast::workbench {

struct TSavedAgent {
  QString Name;
  tools::TAgentTarget Target;
};

class TAgentStore {
 public:
  // settingsPath: the settings file; service: the keyring's service name.
  explicit TAgentStore(QString settingsPath = DefaultSettingsPath(),
                       QString service = QStringLiteral("kelvast-snmp-workbench"));

  // <XDG config>/kelvast/kelvast-snmp-workbench/agents.ini
  static QString DefaultSettingsPath();

  // Reads the settings file and each agent's secrets from the keyring.
  void Load();
  const QList<TSavedAgent>& Agents() const { return FAgents; }
  const TSavedAgent* Find(const QString& name) const;

  // Adds the agent, or replaces the one of the same name. An empty string, or
  // why it was refused (no name).
  QString Save(const TSavedAgent& agent);
  void Remove(const QString& name);

  // Empty while the keyring works; else what went wrong (the secrets are then
  // kept for this session only).
  const QString& KeyringProblem() const { return FKeyringProblem; }

 private:
  void WriteSettings() const;
  // Keyring access; false when the keyring itself failed.
  bool WriteSecret(const QString& key, const std::string& secret);
  bool ReadSecret(const QString& key, std::string& secret);
  void DeleteSecret(const QString& key);

  QString FPath;
  QString FService;
  QList<TSavedAgent> FAgents;
  QString FKeyringProblem;
};

}  // namespace kelvast::workbench
