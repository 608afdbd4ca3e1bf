// Object names: the built-in table both ways, index suffixes, display hints,
// net-snmp's MIBS / MIBDIRS rules, and modules read from MIB files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mib/mib.h"

using namespace kelvast::mib;

namespace {

const MibTree& Builtin() {
  static const MibTree tree;
  return tree;
}

std::string Dotted(const MibTree& tree, const std::string& text) {
  Arcs arcs;
  std::string error;
  if (!tree.Parse(text, arcs, error)) return "error: " + error;
  return DottedText(arcs);
}

struct NameCase {
  const char* Input;
  const char* Numeric;
  const char* Module;  // the default output form
  const char* Short;
};

TEST(MibNames, BuiltInNamesBothWays) {
  const NameCase cases[] = {
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0", "SNMPv2-MIB::sysDescr.0", "sysDescr.0"},
      {"SNMPv2-MIB::sysUpTime.0", "1.3.6.1.2.1.1.3.0", "SNMPv2-MIB::sysUpTime.0", "sysUpTime.0"},
      {".1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.5.0", "SNMPv2-MIB::sysName.0", "sysName.0"},
      {"1.3.6.1.2.1.1.9.1.3.4", "1.3.6.1.2.1.1.9.1.3.4", "SNMPv2-MIB::sysORDescr.4",
       "sysORDescr.4"},
      {"IF-MIB::ifDescr.3", "1.3.6.1.2.1.2.2.1.2.3", "IF-MIB::ifDescr.3", "ifDescr.3"},
      {"ifDescr", "1.3.6.1.2.1.2.2.1.2", "IF-MIB::ifDescr", "ifDescr"},
      {"ifHCInOctets.2", "1.3.6.1.2.1.31.1.1.1.6.2", "IF-MIB::ifHCInOctets.2", "ifHCInOctets.2"},
      {"linkDown", "1.3.6.1.6.3.1.1.5.3", "IF-MIB::linkDown", "linkDown"},
      {"coldStart", "1.3.6.1.6.3.1.1.5.1", "SNMPv2-MIB::coldStart", "coldStart"},
      {"snmpTrapOID.0", "1.3.6.1.6.3.1.1.4.1.0", "SNMPv2-MIB::snmpTrapOID.0", "snmpTrapOID.0"},
      {"snmpInBadCommunityNames.0", "1.3.6.1.2.1.11.4.0", "SNMPv2-MIB::snmpInBadCommunityNames.0",
       "snmpInBadCommunityNames.0"},
      {"hrStorageDescr.31", "1.3.6.1.2.1.25.2.3.1.3.31", "HOST-RESOURCES-MIB::hrStorageDescr.31",
       "hrStorageDescr.31"},
      {"hrProcessorLoad.196608", "1.3.6.1.2.1.25.3.3.1.2.196608",
       "HOST-RESOURCES-MIB::hrProcessorLoad.196608", "hrProcessorLoad.196608"},
      {"hrStorageRam", "1.3.6.1.2.1.25.2.1.2", "HOST-RESOURCES-MIB::hrStorageRam", "hrStorageRam"},
      {"snmpEngineID.0", "1.3.6.1.6.3.10.2.1.1.0", "SNMP-FRAMEWORK-MIB::snmpEngineID.0",
       "snmpEngineID.0"},
      {"snmpUnknownPDUHandlers.0", "1.3.6.1.6.3.11.2.1.3.0",
       "SNMP-MPD-MIB::snmpUnknownPDUHandlers.0", "snmpUnknownPDUHandlers.0"},
      {"usmStatsWrongDigests.0", "1.3.6.1.6.3.15.1.1.5.0",
       "SNMP-USER-BASED-SM-MIB::usmStatsWrongDigests.0", "usmStatsWrongDigests.0"},
      {"usmHMACSHAAuthProtocol", "1.3.6.1.6.3.10.1.1.3",
       "SNMP-USER-BASED-SM-MIB::usmHMACSHAAuthProtocol", "usmHMACSHAAuthProtocol"},
      // String indexes: length-prefixed in quotes.
      {"usmUserStatus.\"ab\".\"me\"", "1.3.6.1.6.3.15.1.2.2.1.13.2.97.98.2.109.101",
       "SNMP-USER-BASED-SM-MIB::usmUserStatus.\"ab\".\"me\"", "usmUserStatus.\"ab\".\"me\""},
      // Enumerated and address indexes.
      {"ipAddressIfIndex.1.4.127.0.0.1", "1.3.6.1.2.1.4.34.1.3.1.4.127.0.0.1",
       "IP-MIB::ipAddressIfIndex.ipv4.\"\x7f\"", ""},
      {"ipAdEntIfIndex.127.0.0.1", "1.3.6.1.2.1.4.20.1.2.127.0.0.1",
       "IP-MIB::ipAdEntIfIndex.127.0.0.1", "ipAdEntIfIndex.127.0.0.1"},
      // Names from the root.
      {".iso.org.dod.internet.mgmt.mib-2.system.sysContact.0", "1.3.6.1.2.1.1.4.0",
       "SNMPv2-MIB::sysContact.0", "sysContact.0"},
      {"iso.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0", "SNMPv2-MIB::sysDescr.0", "sysDescr.0"},
      // Beyond every name: below the deepest known node.
      {"1.3.6.1.4.1.8072.3.2.10", "1.3.6.1.4.1.8072.3.2.10", "SNMPv2-SMI::enterprises.8072.3.2.10",
       "enterprises.8072.3.2.10"},
      {"1.3.6.1.2.1.1.4294967295", "1.3.6.1.2.1.1.4294967295", "SNMPv2-MIB::system.4294967295",
       "system.4294967295"},
  };
  const MibTree& tree = Builtin();
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Input);
    Arcs arcs;
    std::string error;
    ASSERT_TRUE(tree.Parse(c.Input, arcs, error)) << error;
    EXPECT_EQ(DottedText(arcs), c.Numeric);
    if (std::string(c.Module).find('\x7f') != std::string::npos) {
      // An address after its type shows as net-snmp shows it (which does not
      // read back: typed, the quotes hold the text itself).
      EXPECT_EQ(tree.Format(arcs, OidStyle::Module), "IP-MIB::ipAddressIfIndex.ipv4.\"127.0.0.1\"");
      continue;
    }
    EXPECT_EQ(tree.Format(arcs, OidStyle::Module), c.Module);
    EXPECT_EQ(tree.Format(arcs, OidStyle::Short), c.Short);
    EXPECT_EQ(tree.Format(arcs, OidStyle::Numeric), std::string(".") + c.Numeric);
    // The default form reads back to the same identifier.
    EXPECT_EQ(Dotted(tree, c.Module), c.Numeric);
  }
}

// Every built-in definition by its module and name and back, on a table of
// its own: the first look-ups search the sorted names, the later ones go
// through the hash index that many look-ups build.
// Longest as the plain search does it: every length from the whole down.
const MibObject* LongestOneLengthAtATime(const MibTree& tree, ArcSpan oid, size_t& matched) {
  for (size_t n = oid.size(); n > 0; --n)
    if (const MibObject* o = tree.Exact(oid.first(n))) {
      matched = n;
      return o;
    }
  matched = 0;
  return nullptr;
}

// Longest against the plain search for every object of the tree, the object
// with instance arcs after it, a sibling after it that nobody defines, and
// identifiers that lie between or outside everything known.
void ExpectLongestAsThePlainSearch(const MibTree& tree) {
  std::vector<Arcs> cases = {{}, {0}, {5}, {1, 3, 6, 1, 4, 1, 99999, 7}, {2, 999, 1}, {1, 0, 8802}};
  for (const MibObject* o : tree.Objects()) {
    Arcs arcs(o->Oid.begin(), o->Oid.end());
    cases.push_back(arcs);
    Arcs instance = arcs;
    instance.push_back(0);
    cases.push_back(instance);
    instance.back() = 5;
    instance.push_back(4294967295u);
    cases.push_back(instance);
    arcs.back() += 1000;
    cases.push_back(arcs);
    arcs.back() = 0;
    cases.push_back(arcs);
  }
  for (const Arcs& oid : cases) {
    SCOPED_TRACE(DottedText(oid));
    size_t matched = 99, want = 99;
    const MibObject* expected = LongestOneLengthAtATime(tree, oid, want);
    EXPECT_EQ(tree.Longest(oid, matched), expected);
    EXPECT_EQ(matched, want);
  }
}

TEST(MibNames, LongestPrefixOfAnyIdentifier) {
  ExpectLongestAsThePlainSearch(Builtin());
}

TEST(MibNames, EveryBuiltInNameBothWays) {
  const MibTree tree;
  size_t checked = 0;
  for (const MibObject* o : tree.Objects()) {
    const std::string name = std::string(o->Module) + "::" + std::string(o->Name);
    SCOPED_TRACE(name);
    EXPECT_EQ(tree.Find(o->Module, o->Name), o);
    EXPECT_EQ(Dotted(tree, name), DottedText(Arcs(o->Oid.begin(), o->Oid.end())));
    EXPECT_EQ(tree.Format(Arcs(o->Oid.begin(), o->Oid.end()), OidStyle::Module), name);
    ++checked;
  }
  EXPECT_GT(checked, 200u);
  Arcs arcs;
  std::string error;
  EXPECT_FALSE(tree.Parse("noSuchObjectName", arcs, error));
}

TEST(MibNames, FullAndNumericIndexForms) {
  const MibTree& tree = Builtin();
  Arcs arcs;
  std::string error;
  ASSERT_TRUE(tree.Parse("ifOperStatus.2", arcs, error));
  EXPECT_EQ(tree.Format(arcs, OidStyle::Full),
            ".iso.org.dod.internet.mgmt.mib-2.interfaces.ifTable.ifEntry.ifOperStatus.2");
  ASSERT_TRUE(tree.Parse("usmUserStatus.\"ab\".\"me\"", arcs, error));
  EXPECT_EQ(tree.Format(arcs, OidStyle::Short, true), "usmUserStatus.2.97.98.2.109.101");
  // 'implied' strings carry no length.
  ASSERT_TRUE(tree.Parse("sysORDescr.'ab'", arcs, error));
  EXPECT_EQ(DottedText(arcs), "1.3.6.1.2.1.1.9.1.3.97.98");
}

// String indexes by the INDEX clause, written as snmptranslate writes the same
// identifiers given the modules (SNMP-VIEW-BASED-ACM-MIB is built in, as it is
// in net-snmp's default list): quotes, a dot for each octet that is not
// printable, what the index does not account for as numbers.
TEST(MibNames, StringIndexesAsNetSnmpWritesThem) {
  const MibTree& tree = Builtin();
  const std::string usm = "1.3.6.1.6.3.15.1.2.2.1.13.", group = "1.3.6.1.6.3.16.1.2.1.3.",
                    access = "1.3.6.1.6.3.16.1.4.1.4.", view = "1.3.6.1.6.3.16.1.5.2.1.4.";
  const std::pair<std::string, const char*> shown[] = {
      {"1.3.6.1.6.3.16.1.1.1.1.0", "vacmContextName.\"\""},
      {usm + "11.128.0.79.184.5.112.121.115.110.109.112.4.110.97.110.112",
       "usmUserStatus.\"..O..pysnmp\".\"nanp\""},
      {usm + "0.5.99.97.102.195.169", "usmUserStatus.\"\".\"caf..\""},
      {usm + "3.1.2.3", "usmUserStatus.\"...\""},  // the second index missing
      {usm + "0.0", "usmUserStatus.\"\".\"\""},
      {usm + "9.1.2", "usmUserStatus.9.1.2"},  // longer than what follows
      {usm + "0.1.120.5", "usmUserStatus.\"\".\"x\".5"},
      {usm + "3.1.2.300", "usmUserStatus.3.1.2.300"},  // no octet
      {group + "3.2.34.92", "vacmGroupName.3.\"\"\\\""},
      {group + "3.5.32.46.126.127.39", "vacmGroupName.3.\" .~.'\""},
      {group + "300.1.65", "vacmGroupName.300.\"A\""},
      {group + "3.2.109.101", "vacmGroupName.3.\"me\""},
      {access + "1.65.0.3.1", "vacmAccessContextMatch.\"A\".\"\".3.noAuthNoPriv"},
      {access + "1.65.0.3.7", "vacmAccessContextMatch.\"A\".\"\".3.7"},
      {view + "1.65.3.1.3.6.9", "vacmViewTreeFamilyType.\"A\".3.1.3.6.9"},
      {"1.3.6.1.2.1.4.34.1.3.2.16.254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1",
       "ipAddressIfIndex.ipv6.\"fe:80:00:00:00:00:00:00:00:00:00:00:00:00:00:01\""},
      {"1.3.6.1.2.1.4.34.1.3.1.3.1.2.3", "ipAddressIfIndex.ipv4.\"...\""},
      {"1.3.6.1.2.1.4.34.1.3.16.3.97.98.99", "ipAddressIfIndex.dns.\"abc\""},
  };
  for (const auto& [numeric, text] : shown) {
    SCOPED_TRACE(numeric);
    Arcs arcs;
    std::string error;
    ASSERT_TRUE(tree.Parse(numeric, arcs, error)) << error;
    EXPECT_EQ(tree.Format(arcs, OidStyle::Short), text);
    EXPECT_EQ(tree.Format(arcs, OidStyle::Short, true).find('"'), std::string::npos);
  }
  // Typed: the INDEX clause says whether a string has its length in front; a
  // backslash takes the next character; labels stand for their numbers.
  const std::pair<const char*, std::string> typed[] = {
      {"vacmSecurityToGroupStatus.3.\"me\"", "1.3.6.1.6.3.16.1.2.1.5.3.2.109.101"},
      {"SNMP-VIEW-BASED-ACM-MIB::vacmGroupName.3.\"me\"", group + "3.2.109.101"},
      {"vacmGroupName.3.\"a\\\"b\"", group + "3.3.97.34.98"},
      {"vacmGroupName.3.\"a.b\"", group + "3.3.97.46.98"},
      {"vacmGroupName.3.\"a::b\"", group + "3.4.97.58.58.98"},
      {"vacmGroupName.3.'ab'", group + "3.2.97.98"},
      {"vacmGroupName.3.\"ab\".4", group + "3.2.97.98.4"},
      {"vacmContextName.\"\"", "1.3.6.1.6.3.16.1.1.1.1.0"},
      {"vacmAccessStatus.\"g\".\"\".3.noAuthNoPriv", "1.3.6.1.6.3.16.1.4.1.9.1.103.0.3.1"},
      {"usmUserStatus.\"..O..pysnmp\".\"nanp\"",
       usm + "11.46.46.79.46.46.112.121.115.110.109.112.4.110.97.110.112"},
  };
  for (const auto& [text, numeric] : typed) {
    SCOPED_TRACE(text);
    Arcs arcs;
    std::string error;
    ASSERT_TRUE(tree.Parse(text, arcs, error)) << error;
    EXPECT_EQ(DottedText(arcs), numeric);
  }
  Arcs arcs;
  std::string error;
  EXPECT_FALSE(tree.Parse("vacmAccessStatus.\"g\".\"\".3.noSuchLevel", arcs, error));
  EXPECT_FALSE(tree.Parse("vacmGroupName.3.\"ab\"x", arcs, error));
}

TEST(MibNames, WhatDoesNotParse) {
  const char* bad[] = {"",
                       "noSuchThing.0",
                       "NO-SUCH-MIB::sysDescr.0",
                       "IF-MIB::sysDescr.0",
                       "sysDescr.",
                       "sysDescr..0",
                       "sysDescr.0x",
                       "sysDescr.4294967296",
                       "sysDescr.\"open",
                       "system.ifDescr",
                       ".",
                       "1..3"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Arcs arcs;
    std::string error;
    EXPECT_FALSE(Builtin().Parse(text, arcs, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(MibNames, ObjectDetails) {
  const MibTree& tree = Builtin();
  const MibObject* o = tree.Find("", "ifOperStatus");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Base, BaseType::Integer);
  EXPECT_EQ(o->Access, "read-only");
  EXPECT_EQ(EnumLabel(o->Enums, 7), "lowerLayerDown");
  EXPECT_EQ(EnumLabel(o->Enums, 8), "");
  o = tree.Find("IF-MIB", "ifPhysAddress");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Syntax, "PhysAddress");
  EXPECT_EQ(o->Base, BaseType::OctetString);
  EXPECT_EQ(o->Hint, "1x:");
  o = tree.Find("", "hrSystemDate");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Hint, "2d-1d-1d,1d:1d:1d.1d,1a1d:1d");
  o = tree.Find("", "hrStorageAllocationUnits");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Units, "Bytes");
  o = tree.Find("", "ifPromiscuousMode");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(EnumLabel(o->Enums, 2), "false");
  o = tree.Find("", "ifInNUcastPkts");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Status, "deprecated");
  EXPECT_EQ(o->Base, BaseType::Counter32);
  o = tree.Find("", "ifName");
  ASSERT_NE(o, nullptr);
  const MibObject* row = tree.IndexRowOf(*o);  // ifXEntry AUGMENTS ifEntry
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Name, "ifEntry");
  // Every object of the table has its identifier once and a known base type.
  for (const MibObject* obj : tree.Objects()) {
    EXPECT_EQ(tree.Exact(obj->Oid), obj) << obj->Name;
    EXPECT_EQ(tree.Find(obj->Module, obj->Name), obj) << obj->Name;
    if (obj->Kind == NodeKind::Scalar || obj->Kind == NodeKind::Column) {
      EXPECT_NE(obj->Base, BaseType::None) << obj->Name;
    }
  }
}

TEST(MibHints, OctetStrings) {
  struct Case {
    const char* Hint;
    std::string Bytes;
    const char* Text;  // nullptr: the hint does not apply
  };
  const Case cases[] = {
      {"1x:", std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6), "0:1a:2b:3c:4d:5e"},
      {"1x:", "", ""},
      {"255a", "Kelvast test agent", "Kelvast test agent"},
      {"255a", std::string("a\x01", 2), nullptr},
      {"255t", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"2d-1d-1d,1d:1d:1d.1d,1a1d:1d", std::string("\x07\xea\x0c\x11\x07\x14\x05\x00", 8),
       "2026-12-17,7:20:5.0"},
      {"2d-1d-1d,1d:1d:1d.1d,1a1d:1d", std::string("\x07\xea\x0c\x11\x07\x14\x05\x00+\x01\x1e", 11),
       "2026-12-17,7:20:5.0,+1:30"},
      {"1d.1d.1d.1d", std::string("\x7f\x00\x00\x01", 4), "127.0.0.1"},
      {"4d", std::string("\x00\x01\x00\x00", 4), "65536"},
      {"1o", std::string("\x08", 1), "10"},
      {"*1x:/", std::string("\x02\xab\xcd\x01\xef", 5), "ab:cd/ef"},
      {"", "x", nullptr},
      {"1q", "x", nullptr},
      {"x", "x", nullptr},
      // No octets taken: never applied (they used to loop forever).
      {"0a", "abc", nullptr},
      {"0t", "abc", nullptr},
      {"1a0a", "abc", nullptr},
      {"*0x:", std::string("\x02\xab\xcd", 3), nullptr},
      {"1d00x", std::string("\x01\x02", 2), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hint);
    std::string text;
    const bool ok = ApplyOctetHint(c.Hint, c.Bytes, text);
    if (c.Text == nullptr) {
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(text, c.Text);
    }
  }
}

TEST(MibHints, Integers) {
  struct Case {
    const char* Hint;
    int64_t Value;
    const char* Text;
  };
  const Case cases[] = {
      {"d", 42, "42"},        {"d-2", 1234, "12.34"}, {"d-2", 5, "0.05"}, {"d-2", -5, "-0.05"},
      {"d-1", -123, "-12.3"}, {"x", 255, "ff"},       {"o", 8, "10"},     {"b", 5, "101"},
      {"b", 0, "0"},          {"d-3", 0, "0.000"},    {"d-", 1, nullptr}, {"q", 1, nullptr},
      {"x", -1, nullptr},     {"", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Hint) + " " + std::to_string(c.Value));
    std::string text;
    const bool ok = ApplyIntegerHint(c.Hint, c.Value, text);
    if (c.Text == nullptr) {
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(text, c.Text);
    }
  }
}

TEST(MibLoad, MibsAndMibdirsFollowNetSnmp) {
  const std::string plus = "+EXTRA-MIB";
  const std::string dirs = "/a:/b";
  const std::string plusDir = "+/c";
  // Nothing given: no files at all, the usual directories.
  LoadRequest r = MakeLoadRequest(nullptr, nullptr, nullptr, nullptr, "/home/u");
  EXPECT_TRUE(r.Modules.empty());
  EXPECT_TRUE(r.ShowNames);
  EXPECT_EQ(r.Dirs, (std::vector<std::string>{"/home/u/.snmp/mibs", "/usr/share/snmp/mibs"}));
  // An empty MIBS means none; -m then adds to it.
  r = MakeLoadRequest(nullptr, nullptr, "", nullptr, nullptr);
  EXPECT_TRUE(r.Modules.empty());
  EXPECT_FALSE(r.ShowNames);
  const std::string none;
  r = MakeLoadRequest(&none, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(r.ShowNames);
  r = MakeLoadRequest(&plus, nullptr, "", nullptr, nullptr);
  EXPECT_EQ(r.Modules, (std::vector<std::string>{"EXTRA-MIB"}));
  EXPECT_TRUE(r.ShowNames);
  // -m replaces MIBS, "+" adds to it; lists split at ':' and ','.
  const std::string two = "A-MIB:B-MIB,C-MIB";
  r = MakeLoadRequest(&two, nullptr, "X-MIB", nullptr, nullptr);
  EXPECT_EQ(r.Modules, (std::vector<std::string>{"A-MIB", "B-MIB", "C-MIB"}));
  r = MakeLoadRequest(&plus, nullptr, "X-MIB", nullptr, nullptr);
  EXPECT_EQ(r.Modules, (std::vector<std::string>{"X-MIB", "EXTRA-MIB"}));
  // -M replaces MIBDIRS; "+" appends.
  r = MakeLoadRequest(nullptr, &dirs, nullptr, "/m", nullptr);
  EXPECT_EQ(r.Dirs, (std::vector<std::string>{"/a", "/b"}));
  r = MakeLoadRequest(nullptr, &plusDir, nullptr, "/m", nullptr);
  EXPECT_EQ(r.Dirs, (std::vector<std::string>{"/m", "/c"}));
}

#if KELVAST_HAVE_LIBSMI
class MibFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(KELVAST_ERLANG_MIB_DIR).empty())
      GTEST_SKIP() << "erlang-snmp's MIB files are not installed";
  }
  static LoadRequest Request(std::vector<std::string> modules) {
    LoadRequest r;
    r.Modules = std::move(modules);
    r.Dirs = {KELVAST_TEST_MIB_DIR, KELVAST_ERLANG_MIB_DIR,
              std::string(KELVAST_ERLANG_MIB_DIR) + "/v1"};
    return r;
  }
};

TEST_F(MibFiles, EnterpriseModuleJoinsTheBuiltInNames) {
  MibTree tree;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(tree.Load(Request({"KELVAST-TEST-MIB"}), warnings, error)) << error;
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(Dotted(tree, "KELVAST-TEST-MIB::kelvastPortMac.2"), "1.3.6.1.4.1.99999.1.1.1.4.2");
  Arcs arcs;
  ASSERT_TRUE(tree.Parse("1.3.6.1.4.1.99999.1.1.1.3.7", arcs, error));
  EXPECT_EQ(tree.Format(arcs, OidStyle::Module), "KELVAST-TEST-MIB::kelvastPortState.7");
  const MibObject* o = tree.Find("", "kelvastPortState");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Enums, "idle(1),busy(2),broken(3)");
  EXPECT_EQ(o->Access, "read-only");
  EXPECT_EQ(o->Description, "What the port does.");
  o = tree.Find("", "kelvastPortMac");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Hint, "1x:");
  EXPECT_EQ(o->Base, BaseType::OctetString);
  o = tree.Find("", "kelvastPortTemperature");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Hint, "d-2");
  EXPECT_EQ(o->Units, "degrees");
  EXPECT_EQ(o->Syntax, "Hundredths");
  // The built-in names are all still there.
  EXPECT_EQ(Dotted(tree, "ifDescr.1"), "1.3.6.1.2.1.2.2.1.2.1");
}

// SNMPv2-SMI read as a module of its own: zeroDotZero ({ 0 0 }) hangs under
// a ccitt no module names, and is still in its place, without a warning.
TEST_F(MibFiles, SmiModuleLoadsWithoutWarnings) {
  MibTree tree;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(tree.Load(Request({"SNMPv2-SMI", "SNMPv2-TC", "SNMPv2-MIB"}), warnings, error));
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(Dotted(tree, "SNMPv2-SMI::zeroDotZero"), "0.0");
  // Each name finds a definition of that name and module, the file's where a
  // built-in one has the same identifier (past the first look-ups, by hash).
  for (const MibObject* o : tree.Objects()) {
    const MibObject* found = tree.Find(o->Module, o->Name);
    ASSERT_NE(found, nullptr) << o->Name;
    EXPECT_EQ(found->Name, o->Name);
    EXPECT_EQ(found->Module, o->Module);
    if (o->FromFile) {
      EXPECT_TRUE(found->FromFile) << o->Name;
    }
  }
}

TEST_F(MibFiles, LoadedModulesNameTheirObjects) {
  MibTree tree;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(tree.Load(Request({"RFC1213-MIB"}), warnings, error));
  Arcs arcs;
  ASSERT_TRUE(tree.Parse("1.3.6.1.2.1.2.2.1.2.1", arcs, error));
  EXPECT_EQ(tree.Format(arcs, OidStyle::Module), "RFC1213-MIB::ifDescr.1");
  // Both modules' names stay usable as input.
  EXPECT_EQ(Dotted(tree, "IF-MIB::ifDescr.1"), "1.3.6.1.2.1.2.2.1.2.1");
  EXPECT_EQ(Dotted(tree, "RFC1213-MIB::ifDescr.1"), "1.3.6.1.2.1.2.2.1.2.1");
  // Where a file and the built-in table name the same identifier, the
  // longest-prefix search finds the object in force, as the exact one does.
  ExpectLongestAsThePlainSearch(tree);
}

TEST_F(MibFiles, BrokenModulesWarnWithFileAndLine) {
  MibTree tree;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(
      tree.Load(Request({"BROKEN-TEST-MIB", "NO-SUCH-MIB", "KELVAST-TEST-MIB"}), warnings, error));
  bool fileAndLine = false;
  bool missing = false;
  for (const std::string& w : warnings) {
    if (w.find("BROKEN-TEST-MIB.txt:14: ") != std::string::npos) fileAndLine = true;
    if (w.find("NO-SUCH-MIB") != std::string::npos) missing = true;
  }
  EXPECT_TRUE(fileAndLine);
  EXPECT_TRUE(missing);
  // What did parse is there; the module after the broken one loaded fine.
  EXPECT_EQ(Dotted(tree, "kelvastPortName.1"), "1.3.6.1.4.1.99999.1.1.1.2.1");
  // A module whose imports cannot be found gives no made-up identifiers.
  MibTree other;
  warnings.clear();
  LoadRequest r = Request({"RFC1213-MIB"});
  r.Dirs.pop_back();  // without RFC1155-SMI
  ASSERT_TRUE(other.Load(r, warnings, error));
  EXPECT_FALSE(warnings.empty());
  for (const MibObject* o : other.Objects()) {
    if (o->Module == "RFC1213-MIB") {
      EXPECT_EQ(o->Oid.front(), 1u) << o->Name;
    }
  }
}
// A module cut short anywhere (or ended early by a NUL byte) leaves libsmi
// with definitions that crash it when they are walked: such a module is left
// out with a warning, and the modules beside it load as ever.
TEST_F(MibFiles, ModulesCutShortAreLeftOutAndTheOthersLoad) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("kelvast-cut-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  std::ifstream in(std::string(KELVAST_ERLANG_MIB_DIR) + "/SNMPv2-MIB.mib", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 10000u);
  const std::string minimal =
      "MIN-MIB DEFINITIONS ::= BEGIN\n"
      "IMPORTS OBJECT-TYPE, Integer32, enterprises FROM SNMPv2-SMI;\n"
      "minA OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current\n"
      "  DESCRIPTION \"a\" ::= { enterprises 99996 1 }\n"
      "minB OBJECT-TYPE\n";
  std::vector<std::pair<std::string, std::string>> modules;  // module name, text
  for (int cut = 1; cut <= 60; ++cut)
    modules.emplace_back("SNMPv2-MIB", whole.substr(0, whole.size() * cut / 61));
  modules.emplace_back("MIN-MIB", minimal);
  const size_t name = minimal.find("minB");
  modules.emplace_back("MIN-MIB", minimal.substr(0, name + 2) + '\0' + minimal.substr(name + 2) +
                                      "SYNTAX Integer32 MAX-ACCESS read-only STATUS current\n"
                                      "  DESCRIPTION \"b\" ::= { enterprises 99996 2 }\nEND\n");
  size_t leftOut = 0;
  for (size_t i = 0; i < modules.size(); ++i) {
    const auto& [module, text] = modules[i];
    SCOPED_TRACE(module + " case " + std::to_string(i));
    std::filesystem::remove(dir + "/SNMPv2-MIB");
    std::filesystem::remove(dir + "/MIN-MIB");
    std::ofstream(dir + "/" + module, std::ios::binary) << text;
    MibTree tree;
    std::vector<std::string> warnings;
    std::string error;
    LoadRequest r = Request({module, "KELVAST-TEST-MIB"});
    r.Dirs.insert(r.Dirs.begin(), dir);
    ASSERT_TRUE(tree.Load(r, warnings, error)) << error;
    EXPECT_FALSE(warnings.empty());
    for (const std::string& w : warnings)
      if (w.find(": bad parse: the module ends before its END; " + module + " is left out") !=
          std::string::npos)
        ++leftOut;
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    EXPECT_EQ(Dotted(tree, "KELVAST-TEST-MIB::kelvastPortName.1"), "1.3.6.1.4.1.99999.1.1.1.2.1")
        << all;
  }
  // Most cuts end inside a definition; those that end in a module's header
  // leave nothing to walk either way.
  EXPECT_GE(leftOut, 56u);
  std::filesystem::remove_all(dir);
}

// A file full of errors: the first warnings, then how many more there were.
TEST_F(MibFiles, WarningsPerFileAreCapped) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("kelvast-junk-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  std::string text = "JUNK-MIB DEFINITIONS ::= BEGIN\n";
  for (int i = 0; i < 500; ++i) text += "@@@ junk\n";
  text += "END\n";
  std::ofstream(dir + "/JUNK-MIB", std::ios::binary) << text;
  MibTree tree;
  std::vector<std::string> warnings;
  std::string error;
  LoadRequest r = Request({"JUNK-MIB", "KELVAST-TEST-MIB"});
  r.Dirs.insert(r.Dirs.begin(), dir);
  ASSERT_TRUE(tree.Load(r, warnings, error)) << error;
  size_t ofJunk = 0;
  std::string more;
  for (const std::string& w : warnings) {
    if (w.find("JUNK-MIB") == std::string::npos) continue;
    ++ofJunk;
    if (w.find(" more warnings left out") != std::string::npos) more = w;
  }
  EXPECT_LE(ofJunk, 21u);
  EXPECT_EQ(more, dir + "/JUNK-MIB: 480 more warnings left out");
  EXPECT_EQ(Dotted(tree, "KELVAST-TEST-MIB::kelvastPortName.1"), "1.3.6.1.4.1.99999.1.1.1.2.1");
  std::filesystem::remove_all(dir);
}

// The cache of what MIB files gave: a private MIB directory (copies of the
// test modules, so that they can be changed) and a private cache directory.
class MibCache : public MibFiles {
 protected:
  void SetUp() override {
    MibFiles::SetUp();
    if (IsSkipped()) return;
    std::string templ =
        (std::filesystem::temp_directory_path() / "kelvast-mibcache-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    FRoot = templ;
    FMibs = FRoot + "/mibs";
    std::filesystem::create_directory(FMibs);
    for (const char* f : {"KELVAST-TEST-MIB.txt", "BROKEN-TEST-MIB.txt"})
      std::filesystem::copy_file(std::string(KELVAST_TEST_MIB_DIR) + "/" + f, FMibs + "/" + f);
    FCache = FRoot + "/cache/kelvast-snmp";
  }
  void TearDown() override {
    std::error_code ec;
    if (!FRoot.empty()) std::filesystem::remove_all(FRoot, ec);
  }

  LoadRequest CachedRequest() const {
    LoadRequest r;
    r.Modules = {"BROKEN-TEST-MIB", "KELVAST-TEST-MIB", "NO-SUCH-MIB", "SNMPv2-MIB"};
    r.Dirs = {FMibs, KELVAST_ERLANG_MIB_DIR};
    r.CacheDir = FCache;
    return r;
  }

  // Everything a load gave, one line per definition and warning.
  static std::string Dump(const LoadRequest& request) {
    MibTree tree;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(tree.Load(request, warnings, error)) << error;
    std::ostringstream out;
    for (const std::string& w : warnings) out << "warning " << w << '\n';
    for (const MibObject* o : tree.Objects()) {
      if (!o->FromFile) continue;
      out << o->Module << "::" << o->Name << ' ' << DottedText(Arcs(o->Oid.begin(), o->Oid.end()))
          << ' ' << static_cast<int>(o->Kind) << ' ' << static_cast<int>(o->Base) << ' '
          << o->Syntax << '|' << o->Access << '|' << o->Status << '|' << o->Hint << '|' << o->Units
          << '|' << o->Enums << '|' << o->Index << '|' << o->Augments << '|' << o->Objects << '|'
          << o->Implied << '|' << o->Description << '\n';
    }
    // Names both ways through the loaded tree.
    Arcs arcs;
    std::string error2;
    for (const char* name : {"kelvastPortState.7", "sysDescr.0", "kelvastPortMac.2"}) {
      if (tree.Parse(name, arcs, error2))
        out << name << " -> " << tree.Format(arcs, OidStyle::Module) << '\n';
      else
        out << name << " -> " << error2 << '\n';
    }
    return out.str();
  }

  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FCache, ec))
      files.push_back(e.path().string());
    return files;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  }
  // Rewrites a file with other bytes of the same size and gives it back its
  // modification time: a change the key cannot see.
  static void ReplaceUnseen(const std::string& path, const std::string& data) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    WriteAll(path, data);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::string FRoot, FMibs, FCache;
};

TEST_F(MibCache, WarmLoadGivesWhatTheFilesGaveWithoutReadingThem) {
  const std::string cold = Dump(CachedRequest());
  EXPECT_NE(cold.find("BROKEN-TEST-MIB.txt:14: "), std::string::npos) << cold;
  EXPECT_NE(cold.find("NO-SUCH-MIB"), std::string::npos);
  EXPECT_NE(cold.find("idle(1),busy(2),broken(3)"), std::string::npos);
  EXPECT_NE(cold.find("|1x:|"), std::string::npos);
  EXPECT_NE(cold.find("|d-2|degrees|"), std::string::npos);
  EXPECT_NE(cold.find("kelvastPortState.7 -> KELVAST-TEST-MIB::kelvastPortState.7"),
            std::string::npos);
  ASSERT_EQ(CacheFiles().size(), 1u);
  struct stat st;
  ASSERT_EQ(stat(FCache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(CacheFiles().front().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // The module file made unreadable for libsmi, unseen by the key: the warm
  // load still has every definition, so it came from the cache.
  const std::string mib = FMibs + "/KELVAST-TEST-MIB.txt";
  ReplaceUnseen(mib, std::string(ReadAll(mib).size(), ' '));
  EXPECT_EQ(Dump(CachedRequest()), cold);
  // Without the cache the same request reads the files (and now finds none).
  LoadRequest off = CachedRequest();
  off.CacheDir.clear();
  EXPECT_EQ(Dump(off).find("kelvastPortState.7 -> KELVAST-TEST-MIB"), std::string::npos);
}

TEST_F(MibCache, ChangedFilesAreReadAgain) {
  const std::string mib = FMibs + "/KELVAST-TEST-MIB.txt";
  const std::string text = ReadAll(mib);
  const std::string from = "What the port does.", to = "What the port does!";
  ASSERT_NE(text.find(from), std::string::npos);
  std::string changed = text;
  changed.replace(changed.find(from), from.size(), to);
  struct Change {
    const char* What;
    std::function<void()> Make;
    const char* Expected;  // in the load after the change
  };
  const std::vector<Change> changes = {
      {"same size, new time",
       [&] {
         struct stat st;
         ASSERT_EQ(stat(mib.c_str(), &st), 0);
         WriteAll(mib, changed);
         timespec later[2] = {st.st_mtim, st.st_mtim};
         later[0].tv_sec += 10;
         later[1].tv_sec += 10;
         ASSERT_EQ(utimensat(AT_FDCWD, mib.c_str(), later, 0), 0);
       },
       "What the port does!"},
      {"new size", [&] { WriteAll(mib, text + "\n-- grown\n"); }, "What the port does."},
      {"a missing module appears",
       [&] {
         WriteAll(FMibs + "/NO-SUCH-MIB.txt",
                  "NO-SUCH-MIB DEFINITIONS ::= BEGIN\nIMPORTS enterprises FROM SNMPv2-SMI;\n"
                  "noSuch OBJECT IDENTIFIER ::= { enterprises 99997 }\nEND\n");
       },
       "NO-SUCH-MIB::noSuch 1.3.6.1.4.1.99997"},
  };
  std::string before = Dump(CachedRequest());
  for (const Change& c : changes) {
    SCOPED_TRACE(c.What);
    c.Make();
    const std::string after = Dump(CachedRequest());
    EXPECT_NE(after, before);
    EXPECT_NE(after.find(c.Expected), std::string::npos) << after;
    LoadRequest off = CachedRequest();
    off.CacheDir.clear();
    EXPECT_EQ(after, Dump(off));
    EXPECT_EQ(Dump(CachedRequest()), after);
    before = after;
  }
}

TEST_F(MibCache, DamagedCacheFallsBackAndIsRewritten) {
  const std::string cold = Dump(CachedRequest());
  ASSERT_EQ(CacheFiles().size(), 1u);
  const std::string file = CacheFiles().front();
  const std::string good = ReadAll(file);
  ASSERT_GT(good.size(), 100u);
  struct Damage {
    const char* What;
    std::function<void()> Make;
  };
  const auto flip = [&](size_t at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    WriteAll(file, bad);
  };
  const std::vector<Damage> damages = {
      {"empty", [&] { WriteAll(file, ""); }},
      {"truncated to the header", [&] { WriteAll(file, good.substr(0, 12)); }},
      {"truncated by half", [&] { WriteAll(file, good.substr(0, good.size() / 2)); }},
      {"last byte missing", [&] { WriteAll(file, good.substr(0, good.size() - 1)); }},
      {"a byte longer", [&] { WriteAll(file, good + "x"); }},
      {"format version", [&] { flip(8); }},
      {"a byte in the middle", [&] { flip(good.size() / 2); }},
      {"checksum", [&] { flip(good.size() - 3); }},
      {"writable by others", [&] { ASSERT_EQ(chmod(file.c_str(), 0666), 0); }},
      {"a directory",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       }},
      // Opening a FIFO for reading used to wait for a writer for ever.
      {"a FIFO",
       [&] {
         std::filesystem::remove(file);
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.What);
    d.Make();
    // The damaged file is not believed (a believed one gives other texts or
    // none): the definitions are read from the MIB files again.
    EXPECT_EQ(Dump(CachedRequest()), cold);
    std::error_code ec;
    if (std::filesystem::is_directory(file)) {
      std::filesystem::remove(file, ec);
      Dump(CachedRequest());
    }
    EXPECT_EQ(ReadAll(file), good);  // written again
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
  }
}

TEST_F(MibCache, CacheDirectoryFromTheEnvironment) {
  struct DirCase {
    const char* Xdg;
    const char* Home;
    const char* Off;
    const char* Dir;
  };
  const DirCase cases[] = {
      {"/x/cache", "/home/u", nullptr, "/x/cache/kelvast-snmp"},
      {nullptr, "/home/u", nullptr, "/home/u/.cache/kelvast-snmp"},
      {"", "/home/u", nullptr, "/home/u/.cache/kelvast-snmp"},
      {"relative", "/home/u", nullptr, "/home/u/.cache/kelvast-snmp"},
      {nullptr, nullptr, nullptr, ""},
      {"/x/cache", "/home/u", "1", ""},
      {"/x/cache", "/home/u", "yes", ""},
      {"/x/cache", "/home/u", "0", "/x/cache/kelvast-snmp"},
      {"/x/cache", "/home/u", "", "/x/cache/kelvast-snmp"},
  };
  for (const DirCase& c : cases) {
    EXPECT_EQ(MibCacheDir(c.Xdg, c.Home, c.Off), c.Dir)
        << (c.Xdg ? c.Xdg : "-") << ' ' << (c.Home ? c.Home : "-") << ' ' << (c.Off ? c.Off : "-");
  }
  // A cache directory that others may write to is not used.
  ASSERT_TRUE(std::filesystem::create_directories(FCache));
  ASSERT_EQ(chmod(FCache.c_str(), 0777), 0);
  Dump(CachedRequest());
  EXPECT_TRUE(CacheFiles().empty());
}
#endif

}  // namespace
