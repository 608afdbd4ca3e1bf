/*
 * Translates between a saved agent and the command line's options, in both directions. OptionsFor
 * turns an agent into the options an operation runs with. ImportCommandLine splits a pasted line,
 * reduces it to kelvast-snmp's own arguments, has the command line's parser read them, and copies
 * the result into an agent. Protocols are stored as the library's values and converted on the way
 * in and out. The two cache functions hand every caller the same object.
 */
#include "workbench/agentoptions.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "snmp/usm.h"
#include "tools/commandline.h"
#include "tools/session.h"

namespace kelvast::workbench {

namespace {

// The command line's protocols for the library's; each list is every value
// the options know.
tools::AuthProtocol AuthOf(TV3Auth mode) {
  using A = tools::AuthProtocol;
  // Asks LibraryAuth about each option value until one maps to mode, so the mapping is written
  // down in one direction only. A mode that none maps to comes out as MD5.
  for (A p : {A::MD5, A::SHA1, A::SHA224, A::SHA256, A::SHA384, A::SHA512})
    if (tools::LibraryAuth(p) == mode) return p;
  return A::MD5;
}

tools::PrivProtocol PrivOf(TV3Priv mode) {
  using P = tools::PrivProtocol;
  for (P p : {P::DES, P::AES, P::AES192, P::AES256, P::AES192C, P::AES256C, P::DES3})
    if (tools::LibraryPriv(p) == mode) return p;
  return P::AES;
}

struct NetSnmpName {
  const char* Theirs;
  const char* Ours;
};
constexpr NetSnmpName kNetSnmpCommands[] = {
    {"snmpget", "get"},   {"snmpgetnext", "next"},      {"snmpbulkget", "bulk"}, {"snmpset", "set"},
    {"snmpwalk", "walk"}, {"snmpbulkwalk", "bulkwalk"}, {"snmptable", "table"}};

// A passphrase that stands for the environment: the parser is handed this when
// the line gives none, and a "$NAME" value means the same.
const char kFromEnvironment[] = "\x01<from the environment>";

// The pattern must cover the whole value: "$NAME" and "${NAME}" count as variables, while
// "ab$NAME" is kept as a literal passphrase.
bool FromEnvironment(const std::string& value) {
  static const QRegularExpression variable(QStringLiteral("^\\$(\\{\\w+\\}|\\w+)$"));
  return value == kFromEnvironment || variable.match(QString::fromStdString(value)).hasMatch();
}

}  // namespace

tools::Options OptionsFor(const tools::TAgentTarget& agent) {
  tools::Options o;
  o.Host = agent.Host;
  // The form and the settings may hold an empty port; the options always get a number, 161 being
  // SNMP's standard port.
  o.Port = agent.Port.empty() ? "161" : agent.Port;
  o.Ipv6Only = agent.Ipv6Only;
  o.Version = agent.Version;
  o.Community = agent.Community;
  o.User = agent.User.Name;
  o.Level = agent.User.Level;
  o.Auth = AuthOf(agent.User.AuthMode);
  o.Password = agent.User.AuthPassword;
  o.Priv = PrivOf(agent.User.PrivMode);
  o.PrivPassword = agent.User.PrivPassword;
  o.Context = agent.Context;
  o.ContextEngineId = agent.ContextEngineId;
  o.SecurityEngineId = agent.SecurityEngineId;
  o.TimeoutMs = agent.TimeoutMs;
  o.Retries = agent.Retries;
  return o;
}

// Nothing is written to imported until the line has been parsed and names a host, so a failure
// leaves the caller's value as it was.
bool ImportCommandLine(const QString& line, TImportedLine& imported, QString& error) {
  std::vector<std::string> split;
  if (!tools::ShellWords(line.toStdString(), split)) {
    error = QObject::tr("a quote is not closed");
    return false;
  }
  QStringList words;
  for (const std::string& w : split) words.push_back(QString::fromStdString(w));
  // Variables set for the command ("KELVAST_SNMP_PASSWORD=... kelvast-snmp ...").
  static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_]\\w*="));
  while (!words.isEmpty() && assignment.match(words.front()).hasMatch()) words.pop_front();
  // Also reached by a line that holds only assignments: "A=1" is dropped above and leaves no
  // program name.
  if (words.isEmpty()) {
    error = QObject::tr("the line is empty");
    return false;
  }
  // The directory is dropped, so "/usr/bin/snmpwalk" is recognised as snmpwalk.
  const QString program = QFileInfo(words.takeFirst()).fileName();
  std::vector<std::string> args;
  if (program != QLatin1String("kelvast-snmp")) {
    const char* ours = nullptr;
    for (const NetSnmpName& n : kNetSnmpCommands)
      if (program == QLatin1String(n.Theirs)) ours = n.Ours;
    if (ours == nullptr) {
      error = QObject::tr("not a kelvast-snmp or net-snmp command line: %1").arg(program);
      return false;
    }
    // A net-snmp program name becomes our command word: "snmpwalk -v2c router1" is parsed as "walk
    // -v2c router1". A kelvast-snmp line already carries its command as the next word.
    args.emplace_back(ours);
  }
  for (const QString& w : words) args.push_back(w.toStdString());
  const tools::ParsedCommandLine parsed =
      tools::ParseCommandLine(std::move(args), kFromEnvironment, kFromEnvironment);
  if (parsed.What != tools::ParsedCommandLine::Kind::Run) {
    error = parsed.What == tools::ParsedCommandLine::Kind::Error
                ? QString::fromStdString(parsed.Error)
                : QObject::tr("the line asks for help or the version, not an agent");
    return false;
  }
  const tools::Options& o = parsed.Opts;
  if (o.Host.empty()) {
    error = QObject::tr("the line names no agent");
    return false;
  }
  tools::TAgentTarget& t = imported.Agent;
  // Starts from a default agent, so that nothing from an earlier import shows through.
  t = tools::TAgentTarget{};
  t.Host = o.Host;
  t.Port = o.Port;
  t.Ipv6Only = o.Ipv6Only;
  t.Version = o.Version;
  if (o.Version != SnmpVersion::V3) t.Community = o.Community;
  t.User.Name = o.User;
  t.User.Level = o.Level;
  t.User.AuthMode = tools::LibraryAuth(o.Auth);
  t.User.PrivMode = tools::LibraryPriv(o.Priv);
  // An empty passphrase is what tells TAgentsPane::Import to keep the one typed in the form; the
  // marker itself must never reach an agent.
  t.User.AuthPassword = FromEnvironment(o.Password) ? std::string() : o.Password;
  t.User.PrivPassword = FromEnvironment(o.PrivPassword) ? std::string() : o.PrivPassword;
  t.Context = o.Context;
  t.ContextEngineId = o.ContextEngineId;
  t.SecurityEngineId = o.SecurityEngineId;
  t.TimeoutMs = o.TimeoutMs;
  t.Retries = o.Retries;
  imported.Operation = QString::fromStdString(o.CommandName);
  imported.Arguments.clear();
  for (const std::string& a : o.Arguments) imported.Arguments.push_back(QString::fromStdString(a));
  return true;
}

// The cache is made on the first call, and C++ makes that happen once even when threads race for
// it. The static pointer keeps it alive until the program ends.
std::shared_ptr<TV3KeyCache> SharedKeyCache() {
  static const auto keys = std::make_shared<TV3KeyCache>();
  return keys;
}

std::shared_ptr<TV3EngineCache> SharedEngineCache() {
  static const auto engines = std::make_shared<TV3EngineCache>();
  return engines;
}

}  // namespace kelvast::workbench
