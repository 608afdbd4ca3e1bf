// kelvast-snmp without a network: the command line, the object identifiers and
// how bindings are shown.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/oid.h"
#include "cli/options.h"
#include "hex.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;
using namespace kelvast::cli;

namespace {

ParsedCommandLine Parse(const std::vector<std::string>& args, const char* env = nullptr) {
  return ParseCommandLine(args, env);
}

// The encoded value item of a binding, as the record writes it.
std::string EncodedValue(const SendBinding& b) {
  TSNMPRec rec;
  rec.PDUType = PduType::SetRequest;
  rec.AddVariable(b.Oid, b.Value, b.Tag);
  const std::string packet = rec.BuildPacket();
  // The value is the last item of the only binding: it ends the message.
  const std::string name = BerObject(OidToBer(b.Oid), BerTag::ObjectId);
  const size_t at = packet.rfind(name);
  return at == std::string::npos ? std::string() : Hex(packet.substr(at + name.size()));
}

}  // namespace

// ---------------------------------------------------------------- object identifiers

TEST(CliOid, UserTextIsCheckedArcByArc) {
  struct Case {
    std::string Text;
    bool Ok;
    std::string Arcs;
  };
  const Case cases[] = {
      {"1.3.6.1.2.1.1.1.0", true, "1.3.6.1.2.1.1.1.0"},
      {".1.3.6.1.2.1.1.1.0", true, "1.3.6.1.2.1.1.1.0"},  // the usual tools' leading dot
      {"1.3", true, "1.3"},
      {"0.39", true, "0.39"},
      {"2.100.3", true, "2.100.3"},
      {"1.3.4294967295", true, "1.3.4294967295"},
      {"2.4294967215", true, "2.4294967215"},  // 40 * 2 + arc fills 32 bits
      {"2.4294967216", false, ""},
      {"1.3.4294967296", false, ""},
      {"1", false, ""},
      {"3.1", false, ""},
      {"1.40", false, ""},
      {"", false, ""},
      {".", false, ""},
      {"1..3", false, ""},
      {"1.3.", false, ""},
      {"..1.3", false, ""},
      {"1.3.6x", false, ""},
      {"1.3.-1", false, ""},
      {"1.3.+6", false, ""},
      {" 1.3", false, ""},
      {"iso.3.6", false, ""},
  };
  for (const Case& c : cases) {
    OidArcs arcs;
    EXPECT_EQ(ParseUserOid(c.Text, arcs), c.Ok) << c.Text;
    EXPECT_EQ(OidText(arcs), c.Arcs) << c.Text;
  }
  std::string longest = "1.3";
  for (int i = 2; i < 128; ++i) longest += ".1";
  OidArcs arcs;
  EXPECT_TRUE(ParseUserOid(longest, arcs));
  EXPECT_FALSE(ParseUserOid(longest + ".1", arcs)) << "129 arcs";
}

// What the user typed goes through the codec and back to the same arcs, also
// where the codec's own text differs (large arcs, a first arc of 2).
TEST(CliOid, RoundTripThroughTheCodec) {
  for (const std::string text :
       {"1.3.6.1.2.1.1.1.0", "0.0", "1.39.127.128.16383.16384", "2.100.3", "2.4294967215",
        "1.3.2147483647.2147483648.4294967295", "2.39", "2.40"}) {
    OidArcs arcs;
    ASSERT_TRUE(ParseUserOid(text, arcs)) << text;
    const std::string decoded = BerToOid(OidToBer(CodecOidText(arcs)));
    EXPECT_EQ(OidText(ArcsFromCodec(decoded)), text) << "codec text " << decoded;
  }
  EXPECT_EQ(CodecOidText({1, 3, 4294967295u}), "1.3.-1");
  EXPECT_TRUE(ArcsFromCodec("").empty());
}

TEST(CliOid, SubtreeMembershipAndOrder) {
  const OidArcs root = {1, 3, 6, 1, 2, 1, 1};
  EXPECT_TRUE(IsUnder({1, 3, 6, 1, 2, 1, 1, 1, 0}, root));
  EXPECT_FALSE(IsUnder(root, root)) << "the root itself is not inside";
  EXPECT_FALSE(IsUnder({1, 3, 6, 1, 2, 1, 10, 1}, root)) << "a sibling that starts alike";
  EXPECT_FALSE(IsUnder({1, 3, 6, 1, 2, 1}, root));
  // The walk compares arcs as unsigned numbers, not as text.
  EXPECT_LT(OidArcs({1, 3, 6, 1, 2, 1, 1, 9}), OidArcs({1, 3, 6, 1, 2, 1, 1, 10}));
  EXPECT_LT(OidArcs({1, 3, 2147483647}), OidArcs({1, 3, 2147483648u}));
}

// ---------------------------------------------------------------- showing bindings

TEST(CliFormat, BindingLinesByType) {
  struct Case {
    int32_t Tag;
    std::string Value;
    std::string Line;
  };
  const std::string oid = "1.3.6.1.2.1.1.1.0";
  const Case cases[] = {
      {4, "Kelvast test agent", "STRING: \"Kelvast test agent\""},
      {4, "", "STRING: \"\""},
      {4, "say \"hi\" \\o/", "STRING: \"say \\\"hi\\\" \\\\o/\""},
      {4, "a\r\nb", "STRING: 61 0D 0A 62"},
      {4, std::string("\x00\x7F\xFF", 3), "STRING: 00 7F FF"},
      {2, "-129", "INTEGER: -129"},
      {65, "4294967295", "Counter32: 4294967295"},
      {65, "-1", "Counter32: 4294967295"},
      {66, "-2147483648", "Gauge32: 2147483648"},
      {67, "12345", "Timeticks: 12345"},
      {64, "192.168.0.1", "IpAddress: 192.168.0.1"},
      {6, "1.3.6.1.-1", "OID: 1.3.6.1.4294967295"},
      {6, "4.20.3", "OID: 2.100.3"},
      {70, Bytes("00 FF FF FF FF FF FF FF FF"), "Counter64: 18446744073709551615"},
      {70, Bytes("01 00"), "Counter64: 256"},
      {70, "", "Counter64: 0"},
      {70, Bytes("01 00 00 00 00 00 00 00 00"), "Counter64: 01 00 00 00 00 00 00 00 00"},
      {68, Bytes("9F 78 04 3F 80 00 00"), "Opaque: 9F 78 04 3F 80 00 00"},
      {5, "", "NULL"},
      {0x80, "", "noSuchObject"},
      {0x81, "", "noSuchInstance"},
      {0x82, "", "endOfMibView"},
      {0x03, Bytes("07 80"), "BITS: 07 80"},
      {0x99, "ab", "Tag-0x99: 61 62"},
  };
  for (const Case& c : cases) {
    TSNMPMib mib;
    mib.OidText = oid;
    mib.ValueText = c.Value;
    mib.ValueTag = c.Tag;
    EXPECT_EQ(BindingLine(ShowBinding(mib)), oid + " = " + c.Line) << "tag " << c.Tag;
  }
}

TEST(CliFormat, HexRowIsTheWindowsRow) {
  EXPECT_EQ(HexRow(Bytes("00 7F FF")), "$00 $7F $FF ");
  EXPECT_EQ(HexRow("AB"), "$41 $42 ");
  EXPECT_EQ(HexRow(""), "");
}

TEST(CliFormat, ErrorStatusNames) {
  const std::pair<int32_t, std::string> cases[] = {{0, "noError"},      {1, "tooBig"},
                                                   {2, "noSuchName"},   {5, "genErr"},
                                                   {6, "noAccess"},     {16, "authorizationError"},
                                                   {17, "notWritable"}, {18, "inconsistentName"},
                                                   {19, "error 19"},    {-1, "error -1"}};
  for (const auto& [status, name] : cases) EXPECT_EQ(ErrorStatusName(status), name);
}

// The printer writes text lines with an optional hex row, or one JSON array
// that stays well-formed whatever the values hold and however many there are.
TEST(CliFormat, PrinterTextAndJson) {
  TSNMPMib a;
  a.OidText = "1.3.6.1.2.1.1.1.0";
  a.ValueText = std::string("q\"\\\n\x01", 5);
  a.ValueTag = 4;
  TSNMPMib b;
  b.OidText = "1.3.6.1.2.1.1.3.0";
  b.ValueText = "42";
  b.ValueTag = 67;

  std::ostringstream text;
  BindingPrinter plain(text, false, true);
  plain.Print(a);
  plain.Print(b);
  plain.Finish();
  EXPECT_EQ(text.str(),
            "1.3.6.1.2.1.1.1.0 = STRING: 71 22 5C 0A 01\n  $71 $22 $5C $0A $01 \n"
            "1.3.6.1.2.1.1.3.0 = Timeticks: 42\n  $34 $32 \n");

  std::ostringstream json;
  BindingPrinter js(json, true, false);
  js.Print(a);
  js.Print(b);
  js.Finish();
  js.Finish();  // a second call adds nothing
  EXPECT_EQ(
      json.str(),
      "[\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.1.0\", \"type\": \"STRING\", \"value\": \"71 22 5C 0A 01\", "
      "\"hex\": \"$71 $22 $5C $0A $01 \"},\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.3.0\", \"type\": \"Timeticks\", \"value\": \"42\", "
      "\"hex\": \"$34 $32 \"}\n"
      "]\n");

  std::ostringstream empty;
  BindingPrinter none(empty, true, false);
  none.Finish();
  EXPECT_EQ(empty.str(), "[]\n");

  EXPECT_EQ(JsonString(std::string("a\"b\\c\n\x7F", 7)), "\"a\\\"b\\\\c\\u000A\\u007F\"");
}

// ---------------------------------------------------------------- set and trap values

TEST(CliValues, TypeLettersEncodeAsTheirTypes) {
  struct Case {
    std::string Type, Value, Encoded;
  };
  const Case cases[] = {
      {"i", "-129", "02 04 FF FF FF 7F"},
      {"i", "2147483647", "02 04 7F FF FF FF"},
      {"u", "4294967295", "42 05 00 FF FF FF FF"},
      {"g", "128", "42 02 00 80"},
      {"c", "2147483648", "41 05 00 80 00 00 00"},
      {"t", "100", "43 01 64"},
      {"a", "10.0.0.1", "40 04 0A 00 00 01"},
      {"o", ".1.3.6.1", "06 03 2B 06 01"},
      {"o", "1.3.4294967295", "06 06 2B 8F FF FF FF 7F"},
      {"s", "Room 12", "04 07 52 6F 6F 6D 20 31 32"},
      {"s", "", "04 00"},
      {"x", "0a 1B:ff", "04 03 0A 1B FF"},
      {"x", "", "04 00"},
  };
  for (const Case& c : cases) {
    SendBinding b;
    std::string error;
    ASSERT_TRUE(MakeBinding("1.3.6.1.2.1.1.6.0", c.Type, c.Value, b, error))
        << c.Type << " " << c.Value << ": " << error;
    EXPECT_EQ(EncodedValue(b), c.Encoded) << c.Type << " " << c.Value;
  }
}

TEST(CliValues, BadValuesAreRefusedWithTheReason) {
  struct Case {
    std::string Oid, Type, Value, Reason;
  };
  const Case cases[] = {
      {"1.3.6.1", "i", "2147483648", "not an INTEGER"},
      {"1.3.6.1", "i", "12abc", "not an INTEGER"},
      {"1.3.6.1", "i", "", "not an INTEGER"},
      {"1.3.6.1", "u", "-1", "not an unsigned 32-bit number"},
      {"1.3.6.1", "t", "4294967296", "not an unsigned 32-bit number"},
      {"1.3.6.1", "a", "10.0.0", "not an IPv4 address"},
      {"1.3.6.1", "a", "10.0.0.256", "not an IPv4 address"},
      {"1.3.6.1", "a", "10.0.0.1.5", "not an IPv4 address"},
      {"1.3.6.1", "o", "1.3..6", "not an object identifier: 1.3..6"},
      {"1.3.6.1", "x", "ABC", "not a hex string"},
      {"1.3.6.1", "x", "A B", "not a hex string"},
      {"1.3.6.1", "x", "zz", "not a hex string"},
      {"1.3.6.1", "q", "1", "unknown value type 'q'"},
      {"1.3.6.1", "int", "1", "unknown value type 'int'"},
      {"sysName.0", "s", "x", "not an object identifier: sysName.0"},
  };
  for (const Case& c : cases) {
    SendBinding b;
    std::string error;
    EXPECT_FALSE(MakeBinding(c.Oid, c.Type, c.Value, b, error)) << c.Type << " " << c.Value;
    EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------- the command line

TEST(CliArgs, DefaultsOfAGet) {
  const ParsedCommandLine p = Parse({"get", "agent.example", "1.3.6.1.2.1.1.1.0"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Cmd, Command::Get);
  EXPECT_EQ(p.Opts.Version, SnmpVersion::V1);
  EXPECT_EQ(p.Opts.Community, "meadow");
  EXPECT_EQ(p.Opts.Port, "161");
  EXPECT_EQ(p.Opts.TimeoutMs, 5000);
  EXPECT_EQ(p.Opts.Host, "agent.example");
  EXPECT_EQ(p.Opts.Oids, std::vector<std::string>{"1.3.6.1.2.1.1.1.0"});
  EXPECT_FALSE(p.Opts.Hex);
  EXPECT_FALSE(p.Opts.Json);
}

TEST(CliArgs, OptionsInTheirForms) {
  // Options before or after the command, values separate or attached.
  const ParsedCommandLine p =
      Parse({"-v2c", "bulk", "-c", "pasture", "-p", "1161", "-t250", "-n", "1", "-r", "20",
             "--json", "--hex", "::1", ".1.3.6.1", "1.3.6.1.2"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Cmd, Command::Bulk);
  EXPECT_EQ(p.Opts.Version, SnmpVersion::V2c);
  EXPECT_EQ(p.Opts.Community, "pasture");
  EXPECT_EQ(p.Opts.Port, "1161");
  EXPECT_EQ(p.Opts.TimeoutMs, 250);
  EXPECT_EQ(p.Opts.NonRepeaters, 1);
  EXPECT_EQ(p.Opts.MaxRepetitions, 20);
  EXPECT_TRUE(p.Opts.Json);
  EXPECT_TRUE(p.Opts.Hex);
  EXPECT_EQ(p.Opts.Host, "::1");
  EXPECT_EQ(p.Opts.Oids, (std::vector<std::string>{"1.3.6.1", "1.3.6.1.2"}));

  const ParsedCommandLine w = Parse({"walk", "localhost"});
  ASSERT_EQ(w.What, ParsedCommandLine::Kind::Run) << w.Error;
  EXPECT_EQ(w.Opts.Oids, std::vector<std::string>{"1.3.6.1.2.1"}) << "mib-2 by default";

  // After HOST nothing is an option: a negative integer is a value.
  const ParsedCommandLine s = Parse({"set", "h", "1.3.6.1.4.1.1.0", "i", "-5"});
  ASSERT_EQ(s.What, ParsedCommandLine::Kind::Run) << s.Error;
  ASSERT_EQ(s.Opts.Bindings.size(), 1u);
  EXPECT_EQ(s.Opts.Bindings[0].Value, "-5");
  EXPECT_EQ(s.Opts.Bindings[0].Tag, 2);
}

TEST(CliArgs, VersionThreeAndThePassword) {
  const std::vector<std::string> base = {"-v", "3",   "-u",  "md5user", "-l",     "authNoPriv",
                                         "-a", "sha", "get", "h",       "1.3.6.1"};
  // From the environment when there is no -A.
  ParsedCommandLine p = Parse(base, "from-env");
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.User, "md5user");
  EXPECT_EQ(p.Opts.Level, TV3Flags::AuthNoPriv);
  EXPECT_EQ(p.Opts.Auth, TV3Auth::AuthSHA1);
  EXPECT_EQ(p.Opts.Password, "from-env");
  // -A wins over the environment.
  std::vector<std::string> withA = base;
  withA.insert(withA.begin(), {"-A", "from-line"});
  p = Parse(withA, "from-env");
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Password, "from-line");
  // No password at all: refused before anything is sent.
  p = Parse(base, nullptr);
  EXPECT_EQ(p.What, ParsedCommandLine::Kind::Error);
  EXPECT_EQ(p.Error, "no password given (-A or KELVAST_SNMP_PASSWORD)");
  p = Parse(base, "");
  EXPECT_EQ(p.Error, "no password given (-A or KELVAST_SNMP_PASSWORD)");
  // Without authentication no password is needed.
  p = Parse({"-v", "3", "-u", "plainuser", "get", "h", "1.3.6.1"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Level, TV3Flags::NoAuthNoPriv);
}

TEST(CliArgs, TrapOptions) {
  const ParsedCommandLine p =
      Parse({"trap", "-e", "1.3.6.1.4.1.8072", "-g", "6", "-s", "17", "--agent-addr", "10.0.0.1",
             "--uptime=4242", "h", "1.3.6.1.2.1.1.5.0", "s", "x"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Port, "162") << "traps go to the trap port by default";
  EXPECT_EQ(p.Opts.Enterprise, "1.3.6.1.4.1.8072");
  EXPECT_EQ(p.Opts.Generic, 6);
  EXPECT_EQ(p.Opts.Specific, 17);
  EXPECT_EQ(p.Opts.AgentAddr, "10.0.0.1");
  EXPECT_EQ(p.Opts.Uptime, 4242u);
  EXPECT_EQ(p.Opts.Bindings.size(), 1u);
}

TEST(CliArgs, HelpAndVersion) {
  EXPECT_EQ(Parse({"-h"}).What, ParsedCommandLine::Kind::Help);
  EXPECT_EQ(Parse({"get", "--help"}).What, ParsedCommandLine::Kind::Help);
  EXPECT_EQ(Parse({"--version"}).What, ParsedCommandLine::Kind::Version);
  EXPECT_EQ(VersionText().rfind("kelvast-snmp ", 0), 0u);
  const std::string usage = UsageText();
  EXPECT_EQ(usage.rfind("usage: kelvast-snmp", 0), 0u);
  EXPECT_NE(usage.find("KELVAST_SNMP_PASSWORD"), std::string::npos);
  EXPECT_NE(usage.find("process list"), std::string::npos);
}

TEST(CliArgs, MistakesAreNamed) {
  struct Case {
    std::vector<std::string> Args;
    std::string Error;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"-v", "2c"}, "no command given"},
      {{"fetch", "h"}, "unknown command 'fetch'"},
      {{"get"}, "no host given"},
      {{"get", "h"}, "no object identifier given"},
      {{"get", "h", "1.3.6.1", "sysDescr.0"}, "not an object identifier: sysDescr.0"},
      {{"-x", "get", "h", "1.3"}, "unknown option -x"},
      {{"--verbose", "get", "h", "1.3"}, "unknown option --verbose"},
      {{"get", "-c"}, "option -c needs a value"},
      {{"-v", "4", "get", "h", "1.3"}, "unknown version '4'"},
      {{"-p", "0", "get", "h", "1.3"}, "not a port number"},
      {{"-p", "65536", "get", "h", "1.3"}, "not a port number"},
      {{"-t", "0", "get", "h", "1.3"}, "not a timeout"},
      {{"-t", "fast", "get", "h", "1.3"}, "not a timeout"},
      {{"-u", "md5user", "get", "h", "1.3"}, "option -u is for version 3 only"},
      {{"-A", "secret", "get", "h", "1.3"}, "option -A is for version 3 only"},
      {{"-v", "3", "get", "h", "1.3"}, "version 3 needs a user name"},
      {{"-v", "3", "-u", "u", "-l", "authPriv", "get", "h", "1.3"}, "authPriv is not supported"},
      {{"-v", "3", "-u", "u", "-l", "high", "get", "h", "1.3"}, "unknown security level"},
      {{"-v", "3", "-u", "u", "-a", "SHA256", "get", "h", "1.3"}, "unknown authentication digest"},
      {{"bulk", "h", "1.3"}, "bulk needs version 2c or 3"},
      {{"-n", "1", "get", "h", "1.3"}, "option -n is for bulk only"},
      {{"-r", "5", "next", "h", "1.3"}, "option -r is for bulk and walk only"},
      {{"-v", "2c", "-r", "x", "bulk", "h", "1.3"}, "option -r needs a number"},
      {{"walk", "h", "1.3.6", "1.3.7"}, "walk takes one object identifier"},
      {{"set", "h"}, "set needs OID TYPE VALUE"},
      {{"set", "h", "1.3.6.1.2.1.1.6.0", "s"}, "the last one is incomplete"},
      {{"set", "h", "1.3.6.1.2.1.1.6.0", "i", "ten"}, "not an INTEGER"},
      {{"-e", "1.3.6", "get", "h", "1.3"}, "option -e is for trap only"},
      {{"--uptime", "5", "get", "h", "1.3"}, "--uptime is for trap only"},
      {{"trap", "-g", "6", "h"}, "trap needs an enterprise"},
      {{"trap", "-e", "1.3.6.1", "h"}, "trap needs a generic trap number"},
      {{"trap", "-e", "1.3.6.1", "-g", "7", "h"}, "generic trap must be 0 to 6"},
      {{"-v", "2c", "trap", "-e", "1.3.6.1", "-g", "1", "h"}, "version-1 traps only"},
      {{"get", "", "1.3"}, "the host name is empty"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.Args);
    std::string shown;
    for (const std::string& a : c.Args) shown += a + " ";
    EXPECT_EQ(p.What, ParsedCommandLine::Kind::Error) << shown;
    EXPECT_NE(p.Error.find(c.Error), std::string::npos) << shown << "-> " << p.Error;
  }
}
