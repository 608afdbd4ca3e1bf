// The workbench's models and logic, without a screen: the agent store (against
// a Secret Service of the test's own, or none at all), command-line import.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "tools/commandline.h"
#include "tools/names.h"
#include "tools/session.h"
#include "window_support.h"
#include "workbench/agentoptions.h"
#include "workbench/agentspane.h"
#include "workbench/agentstore.h"
#include "workbench/mibbrowser.h"
#include "workbench/names.h"
#include "workbench/resultmodel.h"
#include "workbench/sessionlog.h"
#include "workbench/setvalue.h"
#include "workbench/tableview.h"

// Readable test messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kelvast::workbench {
namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

bool NoKeyring() {
  return std::getenv("KELVAST_TEST_NO_KEYRING") != nullptr;
}

TSavedAgent V3Agent() {
  TSavedAgent a;
  a.Name = "core router";
  a.Target.Host = "192.0.2.1";
  a.Target.Port = "1161";
  a.Target.Version = SnmpVersion::V3;
  a.Target.User.Name = "ops";
  a.Target.User.Level = TV3Flags::AuthPriv;
  a.Target.User.AuthMode = TV3Auth::AuthSHA256;
  a.Target.User.AuthPassword = "auth-secret-4711";
  a.Target.User.PrivMode = TV3Priv::PrivAES256;
  a.Target.User.PrivPassword = "priv-secret-0815";
  a.Target.Context = "vlan10";
  a.Target.TimeoutMs = 2500;
  a.Target.Retries = 2;
  return a;
}

TSavedAgent V2Agent() {
  TSavedAgent a;
  a.Name = "switch";
  a.Target.Host = "switch.example";
  a.Target.Port = "161";
  a.Target.Version = SnmpVersion::V2c;
  a.Target.Community = "community-secret-42";
  return a;
}

void ExpectSameAgent(const TSavedAgent& got, const TSavedAgent& want, bool secrets) {
  SCOPED_TRACE(want.Name.toStdString());
  EXPECT_EQ(got.Name, want.Name);
  const tools::TAgentTarget &g = got.Target, &w = want.Target;
  EXPECT_EQ(g.Host, w.Host);
  EXPECT_EQ(g.Port, w.Port);
  EXPECT_EQ(g.Version, w.Version);
  EXPECT_EQ(g.User.Name, w.User.Name);
  EXPECT_EQ(g.User.Level, w.User.Level);
  if (w.User.Level != TV3Flags::NoAuthNoPriv) {
    EXPECT_EQ(g.User.AuthMode, w.User.AuthMode);
  }
  if (w.User.Level == TV3Flags::AuthPriv) {
    EXPECT_EQ(g.User.PrivMode, w.User.PrivMode);
  }
  EXPECT_EQ(g.Context, w.Context);
  EXPECT_EQ(g.TimeoutMs, w.TimeoutMs);
  EXPECT_EQ(g.Retries, w.Retries);
  if (secrets) {
    EXPECT_EQ(g.Community, w.Community);
    EXPECT_EQ(g.User.AuthPassword, w.User.AuthPassword);
    EXPECT_EQ(g.User.PrivPassword, w.User.PrivPassword);
  }
}

QByteArray FileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Saved agents come back in a new store (a new session of the program) with
// their secrets from the keyring, and the settings file holds none of them.
// Without a keyring the window is told, the secrets serve this session, and
// the file still holds none.
TEST(AgentStore, SecretsInTheKeyringOnlyNeverInTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("agents.ini");
  // A service name of this run, so that runs do not see each other's entries.
  const QString service =
      "kelvast-workbench-test-" + QString::number(QCoreApplication::applicationPid());
  const TSavedAgent v3 = V3Agent(), v2 = V2Agent();
  {
    TAgentStore store(path, service);
    store.Load();
    EXPECT_TRUE(store.Agents().isEmpty());
    EXPECT_EQ(store.Save(v3), "");
    EXPECT_EQ(store.Save(v2), "");
    EXPECT_NE(store.Save(TSavedAgent{}), "") << "an agent without a name";
    ASSERT_EQ(store.Agents().size(), 2);
    // In this session the secrets are at hand, keyring or not.
    ExpectSameAgent(store.Agents()[0], v3, true);
    ExpectSameAgent(store.Agents()[1], v2, true);
    EXPECT_EQ(store.KeyringProblem().isEmpty(), !NoKeyring())
        << store.KeyringProblem().toStdString();
  }
  const QByteArray file = FileText(path);
  EXPECT_TRUE(file.contains("192.0.2.1")) << file.toStdString();
  for (const char* secret : {"auth-secret-4711", "priv-secret-0815", "community-secret-42"})
    EXPECT_FALSE(file.contains(secret)) << secret << " in " << file.toStdString();

  TAgentStore again(path, service);
  again.Load();
  ASSERT_EQ(again.Agents().size(), 2);
  ExpectSameAgent(again.Agents()[0], v3, !NoKeyring());
  ExpectSameAgent(again.Agents()[1], v2, !NoKeyring());
  if (NoKeyring()) {
    EXPECT_FALSE(again.KeyringProblem().isEmpty());
    EXPECT_EQ(again.Agents()[0].Target.User.AuthPassword, "");
    // The window says so.
    TAgentsPane pane(again);
    const auto* status = pane.findChild<QLabel*>("keyringStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains("keyring is not available"))
        << status->text().toStdString();
    EXPECT_FALSE(status->isHidden());
    return;
  }

  // A changed agent replaces the old one; a removed agent's secrets go with it.
  TSavedAgent changed = v2;
  changed.Target.Community = "";
  changed.Target.Host = "switch2.example";
  EXPECT_EQ(again.Save(changed), "");
  again.Remove(v3.Name);
  TAgentStore third(path, service);
  third.Load();
  ASSERT_EQ(third.Agents().size(), 1);
  ExpectSameAgent(third.Agents()[0], changed, true);
  EXPECT_EQ(third.Save(TSavedAgent{v3.Name, tools::TAgentTarget{}}), "");
  TAgentStore fourth(path, service);
  fourth.Load();
  ASSERT_NE(fourth.Find(v3.Name), nullptr);
  EXPECT_EQ(fourth.Find(v3.Name)->Target.User.AuthPassword, "")
      << "a removed agent's secret came back";
  fourth.Remove(v3.Name);
  fourth.Remove(v2.Name);
}

// Pasted lines of both programs fill the agent, the operation and its objects.
TEST(CommandLineImport, LinesOfBothPrograms) {
  using Agent = tools::TAgentTarget;
  struct Case {
    const char* Line;
    std::function<void(Agent&)> Want;  // what differs from an agent on port 161
    const char* Operation;
    QStringList Arguments;
  };
  const Case cases[] = {
      {"kelvast-snmp get -v 2c -c public 192.0.2.1 sysDescr.0 sysName.0",
       [](Agent& a) {
         a.Version = SnmpVersion::V2c;
         a.Host = "192.0.2.1";
         a.Community = "public";
       },
       "get",
       {"sysDescr.0", "sysName.0"}},
      {"/usr/bin/snmpwalk -v3 -u 'net ops' -l authPriv -a SHA-256 -A 'auth pass 1' -x AES-256 "
       "-X \"priv \\\"pass\\\" 2\" -n ctx -t 3 -r 1 udp6:[2001:db8::1]:1161 system",
       [](Agent& a) {
         a.Version = SnmpVersion::V3;
         a.Host = "2001:db8::1";
         a.Port = "1161";
         a.Ipv6Only = true;
         a.User = {"net ops",     TV3Flags::AuthPriv,  TV3Auth::AuthSHA256,
                   "auth pass 1", TV3Priv::PrivAES256, "priv \"pass\" 2"};
         a.Context = "ctx";
         a.TimeoutMs = 3000;
         a.Retries = 1;
       },
       "walk",
       {"system"}},
      // What the workbench itself shows to copy: passphrases from the environment.
      {"KELVAST_SNMP_PASSWORD=x snmpbulkwalk -v 3 -u ops -l authNoPriv -a SHA-512 -A "
       "\"$KELVAST_SNMP_PASSWORD\" -Cr50 router \\\n  ifTable",
       [](Agent& a) {
         a.Version = SnmpVersion::V3;
         a.Host = "router";
         a.User.Name = "ops";
         a.User.Level = TV3Flags::AuthNoPriv;
         a.User.AuthMode = TV3Auth::AuthSHA512;
       },
       "bulkwalk",
       {"ifTable"}},
      {"snmpset -v1 -c private 10.0.0.2:16100 sysContact.0 s \"Joe's desk\"",
       [](Agent& a) {
         a.Version = SnmpVersion::V1;
         a.Host = "10.0.0.2";
         a.Port = "16100";
         a.Community = "private";
       },
       "set",
       {"sysContact.0", "s", "Joe's desk"}},
      {"snmptable -v2c -c public -Ci switch.example ifTable",
       [](Agent& a) {
         a.Version = SnmpVersion::V2c;
         a.Host = "switch.example";
         a.Community = "public";
       },
       "table",
       {"ifTable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    TImportedLine got;
    QString error;
    ASSERT_TRUE(ImportCommandLine(QString::fromUtf8(c.Line), got, error)) << error.toStdString();
    TSavedAgent want{"x", {}};
    want.Target.Port = "161";
    c.Want(want.Target);
    ExpectSameAgent(TSavedAgent{"x", got.Agent}, want, true);
    EXPECT_EQ(got.Agent.Ipv6Only, want.Target.Ipv6Only);
    EXPECT_EQ(got.Operation, c.Operation);
    EXPECT_EQ(got.Arguments, c.Arguments);
  }
}

TEST(CommandLineImport, RefusedLinesSayWhy) {
  const struct {
    const char* Line;
    const char* Says;
  } cases[] = {
      {"", "empty"},
      {"ls -l /", "not a kelvast-snmp or net-snmp command line: ls"},
      {"snmpget -v 2c -c public 'router sysDescr.0", "quote"},
      {"snmpget -v 2c -c public", "no host"},
      {"snmpget -v 2c -Z router sysDescr.0", "unknown option -Z"},
      {"kelvast-snmp frobnicate router", "unknown command"},
      {"snmpget -v 3 router sysDescr.0", "user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TImportedLine got;
    QString error;
    EXPECT_FALSE(ImportCommandLine(QString::fromUtf8(c.Line), got, error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.Says))) << error.toStdString();
  }
}

// Both lines the workbench shows for an operation read back into the agent
// they were made from (its passphrases apart, which neither line shows).
TEST(CommandLineImport, TheLinesWeShowReadBack) {
  tools::TAgentTarget v3 = V3Agent().Target;
  v3.Host = "fe80::1";
  for (const tools::TAgentTarget& agent : {v3, V2Agent().Target}) {
    const tools::TCommandLines lines = tools::RepeatCommandLines(agent, "walk", {"system"});
    for (const std::string& line : {lines.Kelvast, lines.NetSnmp}) {
      SCOPED_TRACE(line);
      TImportedLine got;
      QString error;
      ASSERT_TRUE(ImportCommandLine(QString::fromStdString(line), got, error))
          << error.toStdString();
      TSavedAgent want{"x", agent}, have{"x", got.Agent};
      ExpectSameAgent(have, want, false);
      EXPECT_EQ(got.Agent.Community, agent.Version == SnmpVersion::V3 ? "" : agent.Community);
      EXPECT_EQ(got.Agent.User.AuthPassword, "");
      EXPECT_EQ(got.Operation, "walk");
      EXPECT_EQ(got.Arguments, QStringList{"system"});
      // And the options an operation runs with give the same agent back.
      const tools::Options o = OptionsFor(agent);
      EXPECT_EQ(tools::LibraryAuth(o.Auth), agent.User.AuthMode);
      EXPECT_EQ(tools::LibraryPriv(o.Priv), agent.User.PrivMode);
    }
  }
}

OidArcs Arcs(const char* name) {
  OidArcs arcs;
  std::string error;
  EXPECT_TRUE(tools::ParseNamedOid(name, arcs, error)) << name << ": " << error;
  return arcs;
}

SnmpBinding Binding(const char* name, int tag, const std::string& text) {
  SnmpBinding b;
  b.Oid = Arcs(name);
  DecodeValue(tag, text, b.Value);
  return b;
}

// Rows are formatted by the command line's formatter with the MIB's names,
// enumerations and hints; identifiers sort by arcs, not as text; the filter
// looks at every column; the exports hold what the view shows, quoted where
// a field needs it.
TEST(ResultModel, FormatsSortsFiltersAndExports) {
  TResultModel model;
  model.Append({ResultRowOf(Binding("ifDescr.10", BerTag::OctetString, "eth, \"ten\"")),
                ResultRowOf(Binding("ifDescr.9", BerTag::OctetString, "eth9")),
                ResultRowOf(Binding("ifAdminStatus.9", BerTag::Integer, "2")),
                ResultRowOf(Binding("ifPhysAddress.9", BerTag::OctetString,
                                    std::string("\x00\x1b\x21\xff\x01\x02", 6)))});
  ASSERT_EQ(model.rowCount(), 4);
  const TResultText& admin = model.Text(2);
  EXPECT_EQ(admin.Name, "ifAdminStatus.9");
  EXPECT_EQ(admin.Oid, "1.3.6.1.2.1.2.2.1.7.9");
  EXPECT_EQ(admin.Type, "INTEGER");
  EXPECT_EQ(admin.Value, "down");
  EXPECT_EQ(admin.Hex, "$02");
  EXPECT_EQ(model.Text(3).Value, "0:1b:21:ff:1:2") << "the display hint of PhysAddress";

  TResultProxy proxy;
  proxy.setSourceModel(&model);
  proxy.sort(TResultModel::OidColumn, Qt::AscendingOrder);
  QStringList names;
  for (int r = 0; r < proxy.rowCount(); ++r) names.push_back(proxy.index(r, 0).data().toString());
  EXPECT_EQ(names, (QStringList{"ifDescr.9", "ifDescr.10", "ifPhysAddress.9", "ifAdminStatus.9"}));
  proxy.sort(TResultModel::NameColumn, Qt::DescendingOrder);
  EXPECT_EQ(proxy.index(0, 0).data().toString(), "ifAdminStatus.9");

  proxy.setFilterFixedString("ETH");
  ASSERT_EQ(proxy.rowCount(), 2);
  const QString csv = ResultsCsv(proxy);
  EXPECT_EQ(csv,
            "Name,OID,Type,Value,Hex\r\n"
            "ifDescr.10,1.3.6.1.2.1.2.2.1.2.10,STRING,\"eth, \"\"ten\"\"\",$65 $74 $68 $2C $20 $22 "
            "$74 $65 $6E $22\r\n"
            "ifDescr.9,1.3.6.1.2.1.2.2.1.2.9,STRING,eth9,$65 $74 $68 $39\r\n");
  const QJsonArray json = QJsonDocument::fromJson(ResultsJson(proxy).toUtf8()).array();
  ASSERT_EQ(json.size(), 2);
  EXPECT_EQ(json[0].toObject()["value"].toString(), "eth, \"ten\"");
  EXPECT_EQ(json[1].toObject()["oid"].toString(), "1.3.6.1.2.1.2.2.1.2.9");
}

// Index suffixes split by the row's INDEX: integers (enumerations by label),
// addresses, strings with and without their length, and what is left over.
TEST(TableIndex, SplitsTheIndexIntoItsObjects) {
  const mib::MibTree& names = tools::Names();
  const auto slotsOf = [&](const char* column) {
    const mib::MibObject* c = names.Exact(Arcs(column));
    EXPECT_NE(c, nullptr) << column;
    return c != nullptr ? names.IndexOf(*c) : std::vector<mib::IndexSlot>{};
  };
  const auto net = slotsOf("ipNetToMediaPhysAddress");
  const auto vacm = slotsOf("vacmAccessReadViewName");
  const struct {
    const std::vector<mib::IndexSlot>* Slots;
    OidArcs Suffix;
    QStringList Texts;
  } cases[] = {
      {&net, {3, 192, 0, 2, 17}, {"3", "192.0.2.17"}},
      {&vacm, {4, 'o', 'p', 'e', 'r', 0, 3, 3}, {"oper", "", "3", "authPriv"}},
      {&vacm, {2, 1, 200, 1, 'x', 3, 1}, {"01:C8", "x", "3", "noAuthNoPriv"}},
      // Too short for the address: the rest stays dotted.
      {&net, {3, 10, 0}, {"3", "10.0"}},
      // A string length that runs past the end.
      {&vacm, {9, 'a'}, {"9.97"}},
      {nullptr, {7, 8}, {"7.8"}},
  };
  const std::vector<mib::IndexSlot> none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Texts.join('|').toStdString());
    EXPECT_EQ(IndexTexts(c.Slots != nullptr ? *c.Slots : none, c.Suffix), c.Texts);
  }
}

// The grid of ifTable: the index column, every readable column of the
// definition in order (also those no row had), "?" for missing cells.
TEST(TableIndex, GridHasEveryColumnAndMarksMissingCells) {
  const OidArcs entry = Arcs("ifEntry");
  TTableCells cells;
  cells[{1}][2] = "lo";
  cells[{1}][10] = "1234";
  cells[{2}][2] = "eth0";
  cells[{2}][99] = "odd";  // a column the definition does not have
  const TTableGrid grid = BuildTableGrid(entry, cells);
  ASSERT_EQ(grid.IndexColumns, 1);
  EXPECT_EQ(grid.Headers[0], "ifIndex");
  EXPECT_EQ(grid.Headers[1], "ifIndex");
  EXPECT_EQ(grid.Headers[2], "ifDescr");
  EXPECT_TRUE(grid.Headers.contains("ifSpecific"));
  EXPECT_EQ(grid.Headers.last(), "99");
  const qsizetype inOctets = grid.Headers.indexOf("ifInOctets");
  ASSERT_EQ(grid.Rows.size(), 2);
  EXPECT_EQ(grid.Rows[0][0], "1");
  EXPECT_EQ(grid.Rows[0][2], "lo");
  EXPECT_EQ(grid.Rows[0][inOctets], "1234");
  EXPECT_EQ(grid.Rows[1][inOctets], "?");
  EXPECT_EQ(grid.Rows[1].last(), "odd");
  EXPECT_EQ(grid.Rows[0].last(), "?");
  for (const QStringList& row : grid.Rows) EXPECT_EQ(row.size(), grid.Headers.size());
}

// A set's type comes from the syntax and an enumeration is chosen by label.
TEST(SetValue, TypeFromSyntaxAndEnumerationsByName) {
  EXPECT_EQ(SetTypeFor(mib::BaseType::OctetString), "s");
  EXPECT_EQ(SetTypeFor(mib::BaseType::Integer), "i");
  EXPECT_EQ(SetTypeFor(mib::BaseType::IpAddress), "a");
  EXPECT_EQ(SetTypeFor(mib::BaseType::TimeTicks), "t");
  const std::string_view enums = "up(1),down(2),testing(3)";
  EXPECT_EQ(EnumChoices(enums), (QStringList{"up(1)", "down(2)", "testing(3)"}));
  for (const char* typed : {"down", "down(2)", "2"}) EXPECT_EQ(SetValueText(enums, typed), "2");
  EXPECT_EQ(SetValueText(enums, "sideways"), "sideways");
  EXPECT_EQ(SetValueText("", "up"), "up");
}

// The MIB tree's search and details, over the built-in names and a loaded
// module; a module whose import is missing: the message names the missing
// module and the file that imports it.
TEST(MibTree, SearchDetailsAndLoadErrors) {
  QTemporaryDir dir;
  QFile mib(dir.filePath("KELVAST-IMPORTER-MIB.txt"));
  ASSERT_TRUE(mib.open(QIODevice::WriteOnly));
  mib.write(
      "KELVAST-IMPORTER-MIB DEFINITIONS ::= BEGIN\n"
      "IMPORTS MODULE-IDENTITY, enterprises FROM SNMPv2-SMI\n"
      "        kelvastMissingThing FROM KELVAST-NOWHERE-MIB;\n"
      "kelvastImporter MODULE-IDENTITY LAST-UPDATED \"202601010000Z\" ORGANIZATION \"k\"\n"
      "  CONTACT-INFO \"k\" DESCRIPTION \"k\" ::= { enterprises 99991 }\n"
      "END\n");
  mib.close();
  TMibBrowser browser;
  EXPECT_FALSE(browser.Select("kelvastPortName")) << "not loaded yet";
  const QString warnings = browser.LoadModules("KELVAST-TEST-MIB " + mib.fileName());
  EXPECT_TRUE(warnings.contains("KELVAST-NOWHERE-MIB")) << warnings.toStdString();
  EXPECT_TRUE(warnings.contains("KELVAST-IMPORTER-MIB")) << warnings.toStdString();
  EXPECT_TRUE(browser.Select("kelvastPortName"));
  EXPECT_EQ(browser.SelectedName(), "kelvastPortName");

  const auto lock = LockNames();
  const mib::MibObject* ifInOctets = tools::Names().Exact(Arcs("ifInOctets"));
  const mib::MibObject* portTable = tools::Names().Exact(Arcs("kelvastPortTable"));
  ASSERT_NE(ifInOctets, nullptr);
  ASSERT_NE(portTable, nullptr);
  for (const char* text : {"ifinoct", "1.3.6.1.2.1.2.2.1.10", ".1.3.6.1.2.1.2"})
    EXPECT_TRUE(NodeMatches(*ifInOctets, text)) << text;
  for (const char* text : {"ifOutOctets", "1.3.6.1.2.1.2.2.1.1", "1.3.6.1.2.1.2.2.1.100"})
    EXPECT_FALSE(NodeMatches(*ifInOctets, text)) << text;
  EXPECT_TRUE(NodeMatches(*portTable, "PORTS OF THE TEST")) << "by description";
  const QString details = NodeDetails(*tools::Names().Exact(Arcs("ifAdminStatus")));
  for (const char* part : {"Name: IF-MIB::ifAdminStatus", "OID: 1.3.6.1.2.1.2.2.1.7",
                           "Syntax: INTEGER", "up(1)", "Access: read-write", "Status: current"})
    EXPECT_TRUE(details.contains(part)) << part << " in " << details.toStdString();
  const QString entry = NodeDetails(*tools::Names().Exact(Arcs("kelvastPortEntry")));
  EXPECT_TRUE(entry.contains("Index: kelvastPortIndex")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("Description: One port.")) << entry.toStdString();
  tools::ConfigureNames({});
}

// The log shows each message decoded and, on demand, its bytes.
TEST(SessionLog, DecodedWithHexOnDemand) {
  TSNMPRec reply;
  reply.Version = SnmpVersion::V2c;
  reply.PDUType = PduType::GetResponse;
  reply.ID = 77;
  reply.ErrorStatus = 2;
  reply.ErrorIndex = 1;
  reply.AddVariable("1.3.6.1.2.1.1.5.0", "core", BerTag::OctetString);
  const TLogEntry e =
      LogEntryOf(false, "127.0.0.1:161", reply, std::string("\x30\x82\x01", 3), reply.ID);
  const QString plain = LogText(e, false);
  EXPECT_TRUE(plain.contains("← 127.0.0.1:161 Response id 77 error noSuchName at 1"))
      << plain.toStdString();
  EXPECT_TRUE(plain.contains("sysName.0 = STRING: core")) << plain.toStdString();
  EXPECT_FALSE(plain.contains("30 82 01"));
  EXPECT_TRUE(LogText(e, true).endsWith("\n    30 82 01")) << LogText(e, true).toStdString();
}

}  // namespace
}  // namespace kelvast::workbench
