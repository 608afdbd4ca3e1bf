// kelvast-snmp without a network: the command line, the object identifiers and
// how bindings are shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "hex.h"
#include "json_check.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "tools/names.h"
#include "tools/oid.h"
#include "tools/options.h"
#include "tools/session.h"

using namespace kelvast;
using namespace kelvast::cli;
using namespace kelvast::tools;

namespace {

// These cases show net-snmp's forms without MIBs (MIBS=, as the tests run it),
// whatever the shell running them has set; names are the names tests' part.
class NoNamesEnvironment : public ::testing::Environment {
 public:
  // googletest runs this once, before the first test. The variable is set before ConfigureNames,
  // so anything that call takes from the environment is already in place. Swapping the two steps
  // could let the shell's MIBS decide which names the tests see.
  void SetUp() override {
#if !defined(_WIN32)  // (Windows cannot set a variable empty: its CTest run sets MIBS=)
    // The last argument makes setenv replace a value that is already there. With 0, a MIBS
    // exported by the shell would survive, and lines expected to start with "iso." could come out
    // under other names.
    setenv("MIBS", "", 1);
#endif
    // Stands outside the #if because every platform needs the names configured; only the way MIBS
    // becomes empty differs.
    ConfigureNames(MibOptions{});
  }
};
::testing::Environment* const noNames = ::testing::AddGlobalTestEnvironment(new NoNamesEnvironment);

// The command line as the program reads it: parsed, then checked as the
// command does before it sends.
ParsedCommandLine Parse(const std::vector<std::string>& args, const char* env = nullptr) {
  // env stands for the authentication password from the environment, and null means that it is not
  // set. The privacy password from the environment is a further argument of ParseCommandLine that
  // this helper leaves out, so tests that need it call the parser directly.
  ParsedCommandLine p = ParseCommandLine(args, env);
  // Help, Version and a parse error pass through untouched. Checking those as well would overwrite
  // the parser's own message in Error with the checker's result.
  if (p.What == ParsedCommandLine::Kind::Run) {
    // A line can parse as Run and still fail here. "get h noSuchName.0" parses, because the parser
    // looks up no names; the unknown name comes to light in this second step.
    p.Error = CheckCommandLine(p.Opts);
    // Folds a failed check into Kind::Error, so that the tests see a single outcome whichever of
    // the two steps refused the line.
    if (!p.Error.empty()) p.What = ParsedCommandLine::Kind::Error;
  }
  return p;
}

// The encoded value item of a binding, as the record writes it.
std::string EncodedValue(const SendBinding& b) {
  // Goes through a complete SetRequest message instead of encoding the value alone, so the tests
  // compare the octets a set would really carry. The tag comes from the binding, which is how the
  // type letter given to MakeBinding shows up in the result.
  TSNMPRec rec;
  rec.PDUType = PduType::SetRequest;
  rec.AddVariable(b.Oid, b.Value, b.Tag);
  const std::string packet = rec.BuildPacket();
  // The value is the last item of the only binding: it ends the message.
  const std::string name = BerObject(OidToBer(b.Oid), BerTag::ObjectId);
  // Searches from the end for the encoded name (tag, length and arcs), since the value item
  // follows it directly. The value must not contain that same encoding: an object identifier value
  // equal to b.Oid would be found in place of the name, and nothing would be left after it.
  const size_t at = packet.rfind(name);
  // A name that is not found gives an empty string, which equals no expected encoding, so the
  // caller's comparison fails and shows the case instead of substr throwing on a bad position.
  return at == std::string::npos ? std::string() : Hex(packet.substr(at + name.size()));
}

}  // namespace

// ---------------------------------------------------------------- object identifiers

TEST(CliOid, UserTextIsCheckedArcByArc) {
  // Arcs is the dotted form expected back, without a leading dot. For refused text it is empty:
  // ParseUserOid must not leave half-read arcs behind for a caller to use.
  struct Case {
    std::string Text;
    bool Ok;
    std::string Arcs;
  };
  // The limits come from the encoding, which packs the first two arcs into one number, 40 * first
  // + second. Under 0 and 1 the second arc therefore stops at 39: 1.40 would give 80, the same
  // number as 2.0. Under 2 it may grow until the sum reaches 4294967295, so 2.4294967215 passes
  // (80 + 4294967215) and the next number is refused.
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
      {"1", true, "1"},  // the root of a whole walk
      {".1", true, "1"},
      {"3", false, ""},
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
      {"iso.3.6", true, "1.3.6"},  // names: the built-in table knows iso
  };
  // Each case gets fresh arcs, so what an earlier case parsed cannot hide a refusal that wrote
  // nothing.
  for (const Case& c : cases) {
    OidArcs arcs;
    EXPECT_EQ(ParseUserOid(c.Text, arcs), c.Ok) << c.Text;
    EXPECT_EQ(OidDotted(arcs), c.Arcs) << c.Text;
  }
  // "1.3" already holds two arcs, so counting from 2 up to 127 adds 126 more and ends at exactly
  // 128, the longest identifier accepted. One further ".1" must then be refused.
  std::string longest = "1.3";
  for (int i = 2; i < 128; ++i) longest += ".1";
  OidArcs arcs;
  EXPECT_TRUE(ParseUserOid(longest, arcs));
  EXPECT_FALSE(ParseUserOid(longest + ".1", arcs)) << "129 arcs";
}

// What the user typed goes through the codec and back to the same arcs, also
// where the codec's own text differs (large arcs, a first arc of 2).
TEST(CliOid, RoundTripThroughTheCodec) {
  // The arcs sit on the edges of the encoding. 127 fits one octet and 128 needs two; 16383 fits
  // two and 16384 needs three. 2147483648 is the first arc that turns negative as a signed 32-bit
  // number. 2.39 and 2.40 give 119 and 120, where a plain division by 40 changes from 2 to 3.
  for (const std::string text :
       {"1.3.6.1.2.1.1.1.0", "0.0", "1.39.127.128.16383.16384", "2.100.3", "2.4294967215",
        "1.3.2147483647.2147483648.4294967295", "2.39", "2.40"}) {
    OidArcs arcs;
    // Stops the test on failure, because a round trip of arcs that were not parsed would only
    // report a second, misleading mismatch.
    ASSERT_TRUE(ParseUserOid(text, arcs)) << text;
    // The codec works on text with signed arcs, so OidRecordText writes that form first and
    // OidArcsFromText undoes it afterwards. For 2.100.3 the packed first number is 180; text that
    // splits it as 4.20, being 4 * 40 + 20, has to be read back as 2.100.
    const std::string decoded = BerToOid(OidToBer(OidRecordText(arcs)));
    EXPECT_EQ(OidDotted(OidArcsFromText(decoded)), text) << "codec text " << decoded;
  }
  // Pins the signed form itself: 4294967295 has all 32 bits set, which as a signed number is -1.
  // The round trip above would not notice if both directions changed together.
  EXPECT_EQ(OidRecordText({1, 3, 4294967295u}), "1.3.-1");
  EXPECT_TRUE(OidArcsFromText("").empty());
}

// A walk depends on both properties tested here: membership tells it when it has left the
// requested subtree, and order tells it whether the answers still move forward.
TEST(CliOid, SubtreeMembershipAndOrder) {
  // Ends in arc 1 on purpose. The sibling below continues with 10, whose text "1.3.6.1.2.1.10"
  // begins with the text of this root, so a comparison of strings would wrongly count it as
  // inside.
  const OidArcs root = {1, 3, 6, 1, 2, 1, 1};
  EXPECT_TRUE(IsUnder({1, 3, 6, 1, 2, 1, 1, 1, 0}, root));
  EXPECT_FALSE(IsUnder(root, root)) << "the root itself is not inside";
  EXPECT_FALSE(IsUnder({1, 3, 6, 1, 2, 1, 10, 1}, root)) << "a sibling that starts alike";
  EXPECT_FALSE(IsUnder({1, 3, 6, 1, 2, 1}, root));
  EXPECT_TRUE(IsUnder({1, 3}, {1})) << "a lone first arc is the root of its tree";
  // The walk compares arcs as unsigned numbers, not as text.
  EXPECT_LT(OidArcs({1, 3, 6, 1, 2, 1, 1, 9}), OidArcs({1, 3, 6, 1, 2, 1, 1, 10}));
  // These two arcs lie either side of the signed limit. Compared as signed 32-bit numbers the
  // second would be -2147483648 and sort first, and a walk passing that point would look as if it
  // went backwards.
  EXPECT_LT(OidArcs({1, 3, 2147483647}), OidArcs({1, 3, 2147483648u}));
}

// ---------------------------------------------------------------- showing bindings

namespace {

// Builds a binding the way an answer yields one: the record's fields are filled and DecodeBinding
// turns them into an SnmpBinding. The text must be in the record's form, so numbers may be signed
// (Counter32 "-1") and Counter64 and Opaque values are raw octets.
SnmpBinding Binding(const std::string& oid, int32_t tag, const std::string& text) {
  TSNMPMib mib;
  mib.OidText = oid;
  mib.ValueText = text;
  mib.ValueTag = tag;
  SnmpBinding b;
  DecodeBinding(mib, b);
  return b;
}

// Turns the letters that follow -O into an OutputStyle. No letters means the default style. The
// check inside is an EXPECT because googletest's ASSERT returns without a value and so cannot be
// used in a function that returns one; after a failure the style is returned as far as it was set.
OutputStyle Style(const std::string& letters) {
  OutputStyle style;
  std::string error;
  if (!letters.empty()) {
    EXPECT_TRUE(ApplyOutputLetters(letters, style, error)) << error;
  }
  return style;
}

}  // namespace

// Each type as net-snmp's snmpget prints it with -On (found by running snmpget
// against a scripted peer that sends these values): labels, quoting, hex
// strings broken after sixteen octets, TimeTicks with days, opaque floats.
TEST(CliFormat, ValuesAsNetSnmpShowsThem) {
  // Text is what the record holds for the value, not what a user would type, and Shown is the part
  // of the line after " = ". Some hex forms end in a space, and that space is part of the
  // comparison.
  struct Case {
    int32_t Tag;
    std::string Text;  // the record's text of the value
    std::string Shown;
  };
  std::string sixteen, seventeen;
  // Octets 0 to 15 go into one string and octet 16 goes alone into the other. They are appended
  // one at a time because the first is zero, which would end a plain C string at once.
  for (int i = 0; i < 17; ++i) (i < 16 ? sixteen : seventeen) += static_cast<char>(i);
  // Puts the first sixteen in front of the lone octet 10, giving a value that is one octet longer
  // than a row. The expected text shows the line break directly before that last octet.
  seventeen = sixteen + seventeen;
  // Timeticks count hundredths of a second, 8640000 to a day. 4294967295 holds 497 days
  // (4294080000), and the remaining 887295 are 8872.95 seconds, or 2:27:52.95. For Counter64, nine
  // octets are fine when the first is 00, since eight carry the number; with a leading 01 it no
  // longer fits 64 bits and the octets are shown. std::string("abc\0", 4) states its length,
  // because otherwise the string would stop before the zero octet.
  const Case cases[] = {
      {4, "Kelvast test agent", "STRING: \"Kelvast test agent\""},
      {4, "", "\"\""},
      {4, "say \"hi\" \\o/", "STRING: \"say \\\"hi\\\" \\\\o/\""},
      {4, "tab\there\r\n", "STRING: \"tab\there\r\n\""},
      {4, std::string("abc\0", 4), "Hex-STRING: 61 62 63 00 "},
      {4, "caf\xC3\xA9", "Hex-STRING: 63 61 66 C3 A9 "},
      {4, sixteen, "Hex-STRING: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "},
      {4, seventeen, "Hex-STRING: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n10 "},
      {2, "-5", "INTEGER: -5"},
      {65, "-1", "Counter32: 4294967295"},          // the record's signed text ...
      {65, "4294967295", "Counter32: 4294967295"},  // ... and its unsigned one
      {66, "-2147483648", "Gauge32: 2147483648"},
      {67, "4960", "Timeticks: (4960) 0:00:49.60"},
      {67, "8639999", "Timeticks: (8639999) 23:59:59.99"},
      {67, "8640001", "Timeticks: (8640001) 1 day, 0:00:00.01"},
      {67, "-1", "Timeticks: (4294967295) 497 days, 2:27:52.95"},
      {64, "192.168.0.1", "IpAddress: 192.168.0.1"},
      {6, "1.3.6.1.-1", "OID: .1.3.6.1.4294967295"},
      {6, "4.20.3", "OID: .2.100.3"},
      {70, Bytes("00 FF FF FF FF FF FF FF FF"), "Counter64: 18446744073709551615"},
      {70, Bytes("01 00"), "Counter64: 256"},
      {70, Bytes("01 00 00 00 00 00 00 00 00"), "Counter64: 01 00 00 00 00 00 00 00 00"},
      {68, Bytes("9F 78 04 3F C0 00 00"), "Opaque: Float: 1.500000"},
      {68, Bytes("9F 79 08 40 02 00 00 00 00 00 00"), "Opaque: Float: 2.250000"},
      {68, Bytes("01 02 03"), "OPAQUE: 01 02 03 "},
      {68, "", "OPAQUE: "},
      {5, "", "NULL"},
      {0x80, "", "No Such Object available on this agent at this OID"},
      {0x81, "", "No Such Instance currently exists at this OID"},
      {0x82, "", "No more variables left in this MIB View (It is past the end of the MIB tree)"},
      {0x99, "ab", "Tag-0x99: 61 62"},
  };
  const OutputStyle numeric = Style("n");
  for (const Case& c : cases)
    EXPECT_EQ(BindingLine(Binding("1.3.6.1.4.1.99999.1", c.Tag, c.Text), numeric),
              ".1.3.6.1.4.1.99999.1 = " + c.Shown)
        << "tag " << c.Tag << " " << c.Text;
}

// A value whose content its type cannot hold (the record's "malformed:"
// text) shows its type and its octets, never a number; in JSON its value is
// null and "malformed" says why. net-snmp drops such answers whole.
TEST(CliFormat, MalformedValuesShowNoNumber) {
  // Each malformed value is checked in two forms: Shown for the text line and Json for the members
  // after "oid". Text carries the octets behind the "malformed:" marker, and nothing behind it
  // means an empty value.
  struct Case {
    int32_t Tag;
    std::string Text;
    std::string Shown;
    std::string Json;
  };
  // The wording follows the count: "no octets", "1 octet", "9 octets". The last row holds the same
  // marker text under the STRING tag and must come out as an ordinary quoted string, so the type
  // decides together with the text and an agent's string cannot pass for a broken value.
  const Case cases[] = {
      {2, "malformed: 01 00 00 00 00 00 00 00 00",
       "INTEGER: malformed, 9 octets: 01 00 00 00 00 00 00 00 00",
       "\"type\": \"INTEGER\", \"value\": null, \"malformed\": true, \"hex\": \"$01 $00 $00 $00 "
       "$00 "
       "$00 $00 $00 $00 \""},
      {65, "malformed: 01 01 01 01 01 01 01 01 01",
       "Counter32: malformed, 9 octets: 01 01 01 01 01 01 01 01 01",
       "\"type\": \"Counter32\", \"value\": null, \"malformed\": true, \"hex\": \"$01 $01 $01 $01 "
       "$01 $01 $01 $01 $01 \""},
      {67, "malformed: FF FF FF FF FF FF FF FF FF",
       "Timeticks: malformed, 9 octets: FF FF FF FF FF FF FF FF FF",
       "\"type\": \"Timeticks\", \"value\": null, \"malformed\": true, \"hex\": \"$FF $FF $FF $FF "
       "$FF $FF $FF $FF $FF \""},
      {64, "malformed: 01 02", "IpAddress: malformed, 2 octets: 01 02",
       "\"type\": \"IpAddress\", \"value\": null, \"malformed\": true, \"hex\": \"$01 $02 \""},
      {6, "malformed:", "OID: malformed, no octets",
       "\"type\": \"OID\", \"value\": null, \"malformed\": true, \"hex\": \"\""},
      {6, "malformed: 2B 06 90 80 80 80 00", "OID: malformed, 7 octets: 2B 06 90 80 80 80 00",
       "\"type\": \"OID\", \"value\": null, \"malformed\": true, \"hex\": \"$2B $06 $90 $80 $80 "
       "$80 "
       "$00 \""},
      {70, "malformed: 01", "Counter64: malformed, 1 octet: 01",
       "\"type\": \"Counter64\", \"value\": null, \"malformed\": true, \"hex\": \"$01 \""},
      // The same text in a string is only a string.
      {4, "malformed: 01", "STRING: \"malformed: 01\"",
       "\"type\": \"STRING\", \"value\": \"malformed: 01\", \"hex\": \"$6D $61 $6C $66 $6F $72 $6D "
       "$65 $64 $3A $20 $30 $31 \""},
  };
  for (const Case& c : cases) {
    const SnmpBinding b = Binding("1.3.6.1.4.1.99999.1", c.Tag, c.Text);
    EXPECT_EQ(BindingLine(b, Style("n")), ".1.3.6.1.4.1.99999.1 = " + c.Shown) << c.Text;
    // With q and v only the value remains, so the expectation drops everything up to the first ":
    // ". "OID: malformed, no octets" becomes "malformed, no octets". In the STRING row the first
    // ": " is the one after the label, so the second one inside the quotes stays.
    EXPECT_EQ(BindingLine(b, Style("nqv")), c.Shown.substr(c.Shown.find(": ") + 2)) << c.Text;
    EXPECT_EQ(BindingJson(b), "{\"oid\": \"1.3.6.1.4.1.99999.1\", " + c.Json + "}") << c.Text;
    // Checks the syntax on its own: the comparison above would accept invalid JSON if the expected
    // text had the same mistake. An empty result means that no problem was found.
    EXPECT_EQ(JsonProblem(BindingJson(b)), "") << BindingJson(b);
  }
}

// JSON has no NaN or infinity: an Opaque float that is one is a string, the
// same text as the line shows.
TEST(CliFormat, JsonFloatsThatAreNoNumbers) {
  // Octets is readable hex that Bytes turns into the raw value, and Value is the JSON spelling:
  // with its quotes where JSON has no such number, bare where it has.
  struct Case {
    std::string Octets;
    std::string Line;
    std::string Value;
  };
  // The finite row at the end guards the other side: an ordinary negative float must stay a bare
  // JSON number and not become a string like the rows above it.
  const Case cases[] = {
      {"9F 78 04 7F C0 00 00", "Opaque: Float: nan", "\"nan\""},
      {"9F 78 04 7F 80 00 00", "Opaque: Float: inf", "\"inf\""},
      {"9F 79 08 FF F0 00 00 00 00 00 00", "Opaque: Float: -inf", "\"-inf\""},
      {"9F 78 04 BF C0 00 00", "Opaque: Float: -1.500000", "-1.500000"},
  };
  for (const Case& c : cases) {
    const SnmpBinding b = Binding("1.3.6.1", 68, Bytes(c.Octets));
    EXPECT_EQ(BindingLine(b, Style("n")), ".1.3.6.1 = " + c.Line);
    const std::string json = BindingJson(b);
    // The trailing ", " makes the match cover the whole value. Without it, -1.500000 would also be
    // found at the start of a number with more digits.
    EXPECT_NE(json.find("\"value\": " + c.Value + ", "), std::string::npos) << json;
    EXPECT_EQ(JsonProblem(json), "") << json;
  }
}

// The -O letters change what snmpget prints as they do there.
TEST(CliFormat, OutputLetters) {
  struct Case {
    std::string Letters;
    int32_t Tag;
    std::string Text;
    std::string Line;
  };
  const std::string binary("\x01\x02", 2);
  // With q, Timeticks change to days:hours:minutes:seconds, so 8640001 shows as 1:0:00:00.01. In
  // the "na" row octets 01 and FF turn into dots while the newline is kept. The "nxa" and "nax"
  // rows carry the same letters in different order and give different forms, so the letters have
  // to be applied from left to right. An empty string stays "" even with x.
  const Case cases[] = {
      {"n", 4, "abc", ".1.3.6.1.2.1.1.1.0 = STRING: \"abc\""},
      {"", 4, "abc", "iso.3.6.1.2.1.1.1.0 = STRING: \"abc\""},  // no MIBs: only the top name
      {"f", 6, "0.1.2", ".iso.3.6.1.2.1.1.1.0 = OID: .ccitt.1.2"},
      {"s", 6, "2.999.1", "iso.3.6.1.2.1.1.1.0 = OID: joint-iso-ccitt.999.1"},
      {"S", 4, "abc", "iso.3.6.1.2.1.1.1.0 = STRING: \"abc\""},
      {"nq", 4, "abc", ".1.3.6.1.2.1.1.1.0 \"abc\""},
      {"nQ", 4, "abc", ".1.3.6.1.2.1.1.1.0 = \"abc\""},
      {"nv", 4, "abc", "STRING: \"abc\""},
      {"qv", 4, "abc", "\"abc\""},
      {"qv", 4, binary, "\"01 02 \""},
      {"qv", 4, "", "\"\""},
      {"qv", 67, "4960", "0:0:00:49.60"},
      {"qv", 67, "8640001", "1:0:00:00.01"},
      {"qv", 6, "1.3.6.1", "iso.3.6.1"},
      {"nqv", 6, "1.3.6.1", ".1.3.6.1"},
      {"qv", 65, "7", "7"},
      {"qv", 68, Bytes("9F 78 04 3F C0 00 00"), "1.500000"},
      {"qv", 68, Bytes("01 02"), "01 02 "},
      {"qv", 5, "", "NULL"},
      {"qv", 0x81, "", "No Such Instance currently exists at this OID"},
      {"nx", 4, "ab", ".1.3.6.1.2.1.1.1.0 = Hex-STRING: 61 62 "},
      {"nx", 4, "", ".1.3.6.1.2.1.1.1.0 = \"\""},
      {"na", 4, "ab\x01\xFF\n", ".1.3.6.1.2.1.1.1.0 = STRING: \"ab..\n\""},
      {"nxa", 4, binary, ".1.3.6.1.2.1.1.1.0 = STRING: \"..\""},  // the last of x and a wins
      {"nax", 4, "ab", ".1.3.6.1.2.1.1.1.0 = Hex-STRING: 61 62 "},
      {"nt", 67, "4960", ".1.3.6.1.2.1.1.1.0 = 4960"},
      {"nqt", 67, "4960", ".1.3.6.1.2.1.1.1.0 4960"},
      {"nUe", 2, "3", ".1.3.6.1.2.1.1.1.0 = INTEGER: 3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BindingLine(Binding("1.3.6.1.2.1.1.1.0", c.Tag, c.Text), Style(c.Letters)), c.Line)
        << "-O" << c.Letters << " tag " << c.Tag;
  OutputStyle style;
  std::string error;
  // The valid n comes first, so the message has to name the letter that was refused and not merely
  // the first one or the whole text.
  EXPECT_FALSE(ApplyOutputLetters("nz", style, error));
  EXPECT_NE(error.find("unknown output letter 'z'"), std::string::npos) << error;
}

// Each octet becomes "$", two uppercase digits and a space, the last octet included, so the row
// ends in a space and an empty value gives an empty row. The "hex" member of the JSON output has
// the same form.
TEST(CliFormat, HexRowIsTheWindowsRow) {
  EXPECT_EQ(HexRow(Bytes("00 7F FF")), "$00 $7F $FF ");
  EXPECT_EQ(HexRow("AB"), "$41 $42 ");
  EXPECT_EQ(HexRow(""), "");
}

// 18 is the highest status with a name here. The neighbours 19 and -1 check that a number an agent
// made up is printed as it is and not used to look up a name that does not exist.
TEST(CliFormat, ErrorStatusNames) {
  const std::pair<int32_t, std::string> cases[] = {{0, "noError"},      {1, "tooBig"},
                                                   {2, "noSuchName"},   {5, "genErr"},
                                                   {6, "noAccess"},     {16, "authorizationError"},
                                                   {17, "notWritable"}, {18, "inconsistentName"},
                                                   {19, "error 19"},    {-1, "error -1"}};
  for (const auto& [status, name] : cases) EXPECT_EQ(ErrorStatusName(status), name);
}

// JSON: numbers as numbers (Counter64 as a string), the text output's type
// names, and in "hex" the value's content octets as the agent sent them.
TEST(CliFormat, JsonValues) {
  struct Case {
    int32_t Tag;
    std::string Text;
    std::string Json;
  };
  // The hex row shows why signs matter in the encoding. -129 takes two octets, FF 7F. 128 needs a
  // leading 00, since 80 alone would read as a negative number, and 4294967295 takes five octets
  // for the same reason. 16617 is 40 E9: 64 * 256 + 233. Counter64 is a quoted string because a
  // reader that keeps numbers as doubles is exact only up to 2^53.
  const Case cases[] = {
      {4, "ab", "\"type\": \"STRING\", \"value\": \"ab\", \"hex\": \"$61 $62 \""},
      {4, "\x01\xFF", "\"type\": \"Hex-STRING\", \"value\": \"01 FF\", \"hex\": \"$01 $FF \""},
      {2, "-129", "\"type\": \"INTEGER\", \"value\": -129, \"hex\": \"$FF $7F \""},
      {2, "0", "\"type\": \"INTEGER\", \"value\": 0, \"hex\": \"$00 \""},
      {65, "-1",
       "\"type\": \"Counter32\", \"value\": 4294967295, \"hex\": \"$00 $FF $FF $FF $FF \""},
      {66, "128", "\"type\": \"Gauge32\", \"value\": 128, \"hex\": \"$00 $80 \""},
      {67, "16617", "\"type\": \"Timeticks\", \"value\": 16617, \"hex\": \"$40 $E9 \""},
      {70, Bytes("00 FF FF FF FF FF FF FF FF"),
       "\"type\": \"Counter64\", \"value\": \"18446744073709551615\", \"hex\": \"$00 $FF $FF $FF "
       "$FF $FF $FF $FF $FF \""},
      {64, "10.0.0.1",
       "\"type\": \"IpAddress\", \"value\": \"10.0.0.1\", \"hex\": \"$0A $00 $00 $01 \""},
      {6, "1.3.6.1", "\"type\": \"OID\", \"value\": \"1.3.6.1\", \"hex\": \"$2B $06 $01 \""},
      {68, Bytes("9F 78 04 3F C0 00 00"),
       "\"type\": \"Opaque\", \"value\": 1.500000, \"hex\": \"$9F $78 $04 $3F $C0 $00 $00 \""},
      {5, "", "\"type\": \"NULL\", \"value\": null, \"hex\": \"\""},
      {0x82, "", "\"type\": \"endOfMibView\", \"value\": null, \"hex\": \"\""},
  };
  // Collects the objects of all cases into one array, so that the checker also sees them side by
  // side and not just each on its own.
  std::string all = "[";
  for (const Case& c : cases) {
    EXPECT_EQ(BindingJson(Binding("1.3.6.1", c.Tag, c.Text)),
              "{\"oid\": \"1.3.6.1\", " + c.Json + "}")
        << "tag " << c.Tag;
    // The text is longer than the opening bracket as soon as one object is in it, so a comma goes
    // before every object except the first.
    if (all.size() > 1) all += ',';
    all += BindingJson(Binding("1.3.6.1", c.Tag, c.Text));
  }
  EXPECT_EQ(JsonProblem(all + "]"), "") << all;
  EXPECT_EQ(JsonString(std::string("a\"b\\c\n\x7F", 7)), "\"a\\\"b\\\\c\\u000A\\u007F\"");
}

// The printer writes text lines with an optional hex row, or one JSON array
// that stays well-formed however many bindings there are.
TEST(CliFormat, PrinterTextAndJson) {
  TSNMPMib a;
  a.OidText = "1.3.6.1.2.1.1.1.0";
  // Five octets that would each cause trouble if copied out raw: a quote, a backslash, a newline
  // and the octet 01 after the letter q. The last one makes the whole value a Hex-STRING.
  a.ValueText = std::string("q\"\\\n\x01", 5);
  a.ValueTag = 4;
  TSNMPMib b;
  b.OidText = "1.3.6.1.2.1.1.3.0";
  b.ValueText = "42";
  b.ValueTag = 67;

  OutputStyle withHex = Style("n");
  withHex.HexRow = true;
  std::ostringstream text;
  {
    // The printer lives in its own block, so it is gone before the text is read and anything it
    // might still write at its end would be part of the comparison.
    BindingPrinter plain(text, withHex);
    plain.Print(a);
    plain.Print(b);
    plain.Finish();
  }
  // The hex row follows its binding on a line of its own, indented by two spaces. Timeticks 42 are
  // less than a second, hence 0:00:00.42, and 2A is the same 42 in hex.
  EXPECT_EQ(text.str(),
            ".1.3.6.1.2.1.1.1.0 = Hex-STRING: 71 22 5C 0A 01 \n  $71 $22 $5C $0A $01 \n"
            ".1.3.6.1.2.1.1.3.0 = Timeticks: (42) 0:00:00.42\n  $2A \n");

  OutputStyle json;
  json.Json = true;
  std::ostringstream out;
  {
    // The array is written as bindings arrive: Print cannot know whether another one follows, yet
    // the comma must stand between two objects and not after the last. Finish closes the array, so
    // it has to be called before the output counts as JSON.
    BindingPrinter js(out, json);
    js.Print(a);
    js.Print(b);
    js.Finish();
    js.Finish();  // a second call adds nothing
  }
  EXPECT_EQ(out.str(),
            "[\n"
            "  {\"oid\": \"1.3.6.1.2.1.1.1.0\", \"type\": \"Hex-STRING\", \"value\": \"71 22 5C 0A "
            "01\", \"hex\": \"$71 $22 $5C $0A $01 \"},\n"
            "  {\"oid\": \"1.3.6.1.2.1.1.3.0\", \"type\": \"Timeticks\", \"value\": 42, "
            "\"hex\": \"$2A \"}\n"
            "]\n");
  EXPECT_EQ(JsonProblem(out.str()), "");

  std::ostringstream empty;
  {
    BindingPrinter none(empty, json);
    // No binding was printed, so Finish has to supply the opening bracket as well. A run without
    // results still gives a document that a JSON reader accepts.
    none.Finish();
  }
  EXPECT_EQ(empty.str(), "[]\n");
  EXPECT_EQ(JsonProblem(empty.str()), "");
}

// ---------------------------------------------------------------- set and trap values

TEST(CliValues, TypeLettersEncodeAsTheirTypes) {
  // Encoded is the complete item in hex: the tag, the length, then the content.
  struct Case {
    std::string Type, Value, Encoded;
  };
  // Unsigned types get a leading 00 when their top bit is set: 128 becomes 00 80 with length 2,
  // and 4294967295 takes five octets. In the object identifier, 2B is 40 * 1 + 3, and 4294967295
  // splits into groups of seven bits: four bits remain for the first octet (0F, sent as 8F because
  // more follow) and 7F ends it. The x type takes either letter case, with octets run together or
  // parted by spaces or colons, and gives the same tag as s.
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
    // An ASSERT, since after a refusal b holds no value worth encoding.
    ASSERT_TRUE(MakeBinding("1.3.6.1.2.1.1.6.0", c.Type, c.Value, b, error))
        << c.Type << " " << c.Value << ": " << error;
    EXPECT_EQ(EncodedValue(b), c.Encoded) << c.Type << " " << c.Value;
  }
}

// --max-objects: walks have no limit unless given; table holds its rows in
// memory and has one.
TEST(CliOptions, MaxObjects) {
  struct Case {
    std::vector<std::string> Args;
    uint64_t Limit;
  };
  // 0 stands for no limit, both as the default of a walk and when it is given. The last row
  // matters most: an explicit 0 has to lift the table's own limit and must not be mistaken for an
  // option that was left out.
  const Case cases[] = {
      {{"walk", "h"}, 0},
      {{"bulkwalk", "-v", "2c", "h", "--max-objects", "7"}, 7},
      {{"walk", "h", "--max-objects=9"}, 9},
      {{"table", "h", "1.3.6.1.2.1.2.2"}, kTableMaxObjects},
      {{"table", "h", "1.3.6.1.2.1.2.2", "--max-objects", "0"}, 0},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.Args);
    ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
    EXPECT_EQ(p.Opts.MaxObjects, c.Limit) << c.Args.front();
  }
}

// A refusal must come with its reason. Only a part of the message is compared, so the wording
// around it may change without touching this table.
TEST(CliValues, BadValuesAreRefusedWithTheReason) {
  struct Case {
    std::string Oid, Type, Value, Reason;
  };
  // The numbers lie one past each range: 2147483648 for INTEGER and 4294967296 for the unsigned
  // types. -1 must be refused for u and not wrapped to 4294967295. Hex needs two digits per octet,
  // so both "ABC" and "A B" fail. An unknown name is reported the same way whether it stands as
  // the OID or as the value of type o.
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
      {"sysNmae.0", "s", "x", "unknown object name sysNmae"},
      {"1.3.6.1", "o", "sysNmae", "unknown object name sysNmae"},
  };
  for (const Case& c : cases) {
    SendBinding b;
    std::string error;
    EXPECT_FALSE(MakeBinding(c.Oid, c.Type, c.Value, b, error)) << c.Type << " " << c.Value;
    EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------- the command line

// The command table (how a command is typed, below both front ends) and what
// each command does (the command line's files) are kept apart: every row of
// the one has its entry in the other, and each command is named once.
TEST(CliArgs, EveryTypedCommandRuns) {
  std::set<Command> seen;
  for (const CommandSyntax& c : AllCommands()) {
    const CommandInfo* info = CommandFor(c.Cmd);
    // Stops here on a missing entry, because the next line reads through the pointer.
    ASSERT_NE(info, nullptr) << c.Name;
    EXPECT_EQ(info->Cmd, c.Cmd) << c.Name;
    // Compares addresses, not contents: the lookup has to return this very row. If two rows had
    // the same name, the lookup could return only one of them and the check would fail for the
    // other.
    EXPECT_EQ(FindCommand(c.Name), &c) << c.Name;
    EXPECT_TRUE(seen.insert(c.Cmd).second) << c.Name;
  }
  // Relies on Diagnose being the last enumerator and on the values counting up from 0. Together
  // with the uniqueness check above, the size then shows that no command lacks its row. A command
  // added behind Diagnose means changing this line.
  EXPECT_EQ(seen.size(), static_cast<size_t>(Command::Diagnose) + 1);
}

// Pins what a user gets when no option is given. The time-out is kept in milliseconds, while the
// command line takes seconds; port and host are kept as text.
TEST(CliArgs, DefaultsOfAGet) {
  const ParsedCommandLine p = Parse({"get", "agent.example", "1.3.6.1.2.1.1.1.0"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Cmd, Command::Get);
  EXPECT_EQ(p.Opts.Version, SnmpVersion::V1);
  EXPECT_EQ(p.Opts.Community, "meadow");
  EXPECT_EQ(p.Opts.Port, "161");
  EXPECT_EQ(p.Opts.TimeoutMs, 1000) << "net-snmp's one second";
  EXPECT_EQ(p.Opts.Retries, 5);
  EXPECT_EQ(p.Opts.Host, "agent.example");
  EXPECT_EQ(p.Opts.Oids, std::vector<std::string>{"1.3.6.1.2.1.1.1.0"});
  EXPECT_FALSE(p.Opts.Style.HexRow);
  EXPECT_FALSE(p.Opts.Style.Json);
}

// One long line mixes the forms on purpose: -v2c, -t0.25 and -Cn1 carry their values attached, -c,
// -p and -Cr take the next argument. -t0.25 is a quarter of a second and becomes 250 ms. "::1" has
// to be taken as the host, and the leading dot of ".1.3.6.1" is gone in Oids.
TEST(CliArgs, OptionsInTheirForms) {
  // Options before and after the command and HOST, values separate or attached.
  const ParsedCommandLine p =
      Parse({"-v2c", "bulk", "-c", "pasture", "-p", "1161", "-t0.25", "::1", "-Cn1", "-Cr", "20",
             "--json", ".1.3.6.1", "-r", "2", "--hex", "1.3.6.1.2", "-Oqv"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Cmd, Command::Bulk);
  EXPECT_EQ(p.Opts.Version, SnmpVersion::V2c);
  EXPECT_EQ(p.Opts.Community, "pasture");
  EXPECT_EQ(p.Opts.Port, "1161");
  EXPECT_EQ(p.Opts.TimeoutMs, 250);
  EXPECT_EQ(p.Opts.Retries, 2);
  EXPECT_EQ(p.Opts.NonRepeaters, 1);
  EXPECT_EQ(p.Opts.MaxRepetitions, 20);
  EXPECT_TRUE(p.Opts.Style.Json);
  EXPECT_TRUE(p.Opts.Style.HexRow);
  EXPECT_TRUE(p.Opts.Style.Quick);
  EXPECT_TRUE(p.Opts.Style.ValueOnly);
  EXPECT_EQ(p.Opts.Host, "::1");
  EXPECT_EQ(p.Opts.Oids, (std::vector<std::string>{"1.3.6.1", "1.3.6.1.2"}));

  // -Cf: for get and next a letter alone (no second request without what
  // failed), for table a separator.
  for (const char* command : {"get", "next"}) {
    const ParsedCommandLine f = Parse({command, "-Cf", "h", "1.3.6.1"});
    ASSERT_EQ(f.What, ParsedCommandLine::Kind::Run) << f.Error;
    EXPECT_TRUE(f.Opts.NoRetry);
    EXPECT_EQ(f.Opts.Host, "h");
    EXPECT_EQ(f.Opts.Oids, std::vector<std::string>{"1.3.6.1"});
    EXPECT_FALSE(Parse({command, "h", "1.3.6.1"}).Opts.NoRetry);
  }
  // "h" is given twice: the first is the separator that -Cf takes for table, the second is the
  // host. Reading f as a plain letter would leave one argument too many.
  const ParsedCommandLine t = Parse({"table", "-Cf", "h", "h", "1.3.6.1"});
  ASSERT_EQ(t.What, ParsedCommandLine::Kind::Run) << t.Error;
  EXPECT_EQ(t.Opts.TableSeparator, "h");
  EXPECT_FALSE(t.Opts.NoRetry);

  // -Cip holds two letters in one argument, i and p, next to a separate -Cc, so the three flags
  // below come from two arguments that stand after the host.
  const ParsedCommandLine w = Parse({"walk", "localhost", "-Cc", "-Cip"});
  ASSERT_EQ(w.What, ParsedCommandLine::Kind::Run) << w.Error;
  EXPECT_EQ(w.Opts.Oids, std::vector<std::string>{"1.3.6.1.2.1"}) << "mib-2 by default";
  EXPECT_TRUE(w.Opts.AllowNonIncreasing);
  EXPECT_TRUE(w.Opts.IncludeStart);
  EXPECT_TRUE(w.Opts.PrintCount);

  // A negative number is a value, and so is whatever follows set's TYPE, and
  // everything after --.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "h", "1.3.6.1.4.1.1.0", "i", "-5", "1.3.6.1.4.1.2.0", "s",
                                 "-v"},
        std::vector<std::string>{"set", "h", "--", "1.3.6.1.4.1.1.0", "i", "-5", "1.3.6.1.4.1.2.0",
                                 "s", "-v"}}) {
    const ParsedCommandLine s = Parse(args);
    ASSERT_EQ(s.What, ParsedCommandLine::Kind::Run) << s.Error;
    ASSERT_EQ(s.Opts.Bindings.size(), 2u);
    EXPECT_EQ(s.Opts.Bindings[0].Value, "-5");
    EXPECT_EQ(s.Opts.Bindings[0].Tag, 2);
    EXPECT_EQ(s.Opts.Bindings[1].Value, "-v");
    // The version is still the default, which proves that the last "-v" was stored as a value.
    // Read as an option it would have asked for a version that is not there.
    EXPECT_EQ(s.Opts.Version, SnmpVersion::V1);
  }
}

// Targets as net-snmp writes them.
TEST(CliArgs, Targets) {
  struct Case {
    std::string Text;
    std::string Host, Port;
    bool Ipv6Only;
  };
  // A bare address with several colons is taken whole, since no port could be told apart from its
  // last group: 2001:db8::5 is not a host with port 5. Brackets are what makes a port possible.
  // IPv6 notation sets Ipv6Only by itself, whereas a name needs udp6: for it. The transport prefix
  // is read in any letter case, and the zone after % stays part of the host.
  const Case good[] = {
      {"agent.example", "agent.example", "161", false},
      {"agent.example:1161", "agent.example", "1161", false},
      {"udp:10.0.0.1:1161", "10.0.0.1", "1161", false},
      {"UDP:10.0.0.1", "10.0.0.1", "161", false},
      {"udp6:[::1]:1161", "::1", "1161", true},
      {"udp6:[::1]", "::1", "161", true},
      {"udp6:localhost", "localhost", "161", true},
      {"udp6:::1", "::1", "161", true},
      {"[fe80::1]", "fe80::1", "161", true},
      {"[fe80::1%lo]:162", "fe80::1%lo", "162", true},
      {"::1", "::1", "161", true},
      {"2001:db8::5", "2001:db8::5", "161", true},
  };
  for (const Case& c : good) {
    const ParsedCommandLine p = Parse({"get", c.Text, "1.3"});
    ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << c.Text << ": " << p.Error;
    EXPECT_EQ(p.Opts.Host, c.Host) << c.Text;
    EXPECT_EQ(p.Opts.Port, c.Port) << c.Text;
    EXPECT_EQ(p.Opts.Ipv6Only, c.Ipv6Only) << c.Text;
  }
  // A colon after the host promises a port, so "[::1]:" is refused and does not fall back to 161.
  // "1:2:zz" has two colons and is therefore judged as an IPv6 address, not as a host with a port.
  const std::pair<std::string, std::string> bad[] = {
      {"agent:0", "not a port number"},
      {"agent:65536", "not a port number"},
      {"agent:http", "not a port number"},
      {"[::1]:", "not a port number"},
      {"[::1]x", "not a port number"},
      {"[::1", "missing ']'"},
      {"[agent.example]", "not an IPv6 address in brackets"},
      {"udp:[::1]", "udp: is for IPv4"},
      {"tcp:agent", "transport tcp: is not supported"},
      {"udp:", "no host"},
      {":161", "no host"},
      {"1:2:zz", "not an IPv6 address"},
  };
  for (const auto& [text, reason] : bad) {
    const ParsedCommandLine p = Parse({"get", text, "1.3"});
    EXPECT_EQ(p.What, ParsedCommandLine::Kind::Error) << text;
    EXPECT_NE(p.Error.find(reason), std::string::npos) << text << " -> " << p.Error;
  }
  // -p sets the port when the target has none; two different ports are a mistake.
  EXPECT_EQ(Parse({"-p", "1161", "get", "[::1]", "1.3"}).Opts.Port, "1161");
  // Naming the same port in both places is no conflict; the pair with 1161 and 1162 after it is.
  EXPECT_EQ(Parse({"-p", "1161", "get", "h:1161", "1.3"}).What, ParsedCommandLine::Kind::Run);
  EXPECT_NE(Parse({"-p", "1161", "get", "h:1162", "1.3"}).Error.find("two ports"),
            std::string::npos);
}

// The password can come from -A or from the environment. The cases go through their precedence,
// then through having neither, and end with a level that needs none.
TEST(CliArgs, VersionThreeAndThePasswords) {
  const std::vector<std::string> base = {"-v", "3",   "-u",  "md5user", "-l",     "authNoPriv",
                                         "-a", "sha", "get", "h",       "1.3.6.1"};
  // From the environment when there is no -A.
  ParsedCommandLine p = Parse(base, "from-env");
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.User, "md5user");
  EXPECT_EQ(p.Opts.Level, TV3Flags::AuthNoPriv);
  EXPECT_EQ(p.Opts.Auth, AuthProtocol::SHA1);
  EXPECT_EQ(p.Opts.Password, "from-env");
  // -A wins over the environment.
  std::vector<std::string> withA = base;
  // Works on a copy and inserts the pair at the front, so base stays without -A for the cases
  // below that have no password.
  withA.insert(withA.begin(), {"-A", "from-line"});
  p = Parse(withA, "from-env");
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Password, "from-line");
  // No password at all: refused before anything is sent.
  p = Parse(base, nullptr);
  // A null and an empty environment value are treated alike: a variable that is set but empty must
  // not count as a password.
  EXPECT_EQ(p.What, ParsedCommandLine::Kind::Error);
  EXPECT_EQ(p.Error, "no password given (-A or KELVAST_SNMP_PASSWORD)");
  p = Parse(base, "");
  EXPECT_EQ(p.Error, "no password given (-A or KELVAST_SNMP_PASSWORD)");
  // Without authentication no password is needed.
  p = Parse({"-v", "3", "-u", "plainuser", "get", "h", "1.3.6.1"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Level, TV3Flags::NoAuthNoPriv);

  // The other version-3 letters land in their fields.
  p = ParseCommandLine({"-v3", "-u", "u", "-x", "AES-256", "-X", "line-priv", "-e", "0x80001F8804",
                        "-E", "80001f880401", "-n", "bridge1", "-a", "SHA-512", "get", "h", "1.3"},
                       nullptr, "env-priv");
  // Calls the parser directly, for its third argument carries the privacy password from the
  // environment. Both sources are given here, and line-priv from -X has to win. The engine IDs
  // show that a 0x prefix is optional and that lower-case digits are read too.
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Priv, PrivProtocol::AES256);
  EXPECT_EQ(p.Opts.PrivPassword, "line-priv");
  EXPECT_EQ(p.Opts.SecurityEngineId, Bytes("80 00 1F 88 04"));
  EXPECT_EQ(p.Opts.ContextEngineId, Bytes("80 00 1F 88 04 01"));
  EXPECT_EQ(p.Opts.Context, "bridge1");
  EXPECT_EQ(p.Opts.Auth, AuthProtocol::SHA512);
  p = ParseCommandLine({"-v3", "-u", "u", "-x", "des", "get", "h", "1.3"}, nullptr, "env-priv");
  // Without -X the environment's value is used, the other half of the precedence tested above.
  EXPECT_EQ(p.Opts.PrivPassword, "env-priv");
  EXPECT_EQ(p.Opts.Priv, PrivProtocol::DES);
}

// -x takes net-snmp's names, in any case: the -C forms extend the key as
// draft-reeder-snmpv3-usm-3desede does, the plain ones as draft-blumenthal-aes-usm.
TEST(CliArgs, PrivacyProtocolNames) {
  // Follows a name through two steps: the spelling on the command line to the option's
  // PrivProtocol, and from there to the library's TV3Priv.
  struct Case {
    const char* Name;
    PrivProtocol Priv;
    TV3Priv Library;
  };
  const Case cases[] = {
      {"DES", PrivProtocol::DES, TV3Priv::PrivDES},
      {"aes", PrivProtocol::AES, TV3Priv::PrivAES},
      {"AES-128", PrivProtocol::AES, TV3Priv::PrivAES},
      {"AES-192", PrivProtocol::AES192, TV3Priv::PrivAES192},
      {"aes256", PrivProtocol::AES256, TV3Priv::PrivAES256},
      {"AES-192-C", PrivProtocol::AES192C, TV3Priv::PrivAES192Reeder},
      {"aes192c", PrivProtocol::AES192C, TV3Priv::PrivAES192Reeder},
      {"AES-256-C", PrivProtocol::AES256C, TV3Priv::PrivAES256Reeder},
      {"aes256c", PrivProtocol::AES256C, TV3Priv::PrivAES256Reeder},
      {"3DES", PrivProtocol::DES3, TV3Priv::Priv3DES},
      {"3des-ede", PrivProtocol::DES3, TV3Priv::Priv3DES},
  };
  for (const Case& c : cases) {
    // No -l is given, so the level needs no passwords and each name can be tried without them.
    ParsedCommandLine p = Parse({"-v", "3", "-u", "u", "-x", c.Name, "get", "h", "1.3"});
    ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << c.Name << ": " << p.Error;
    EXPECT_EQ(p.Opts.Priv, c.Priv) << c.Name;
    // This second mapping deserves its own check. Both kinds of AES-192 and AES-256 use the same
    // cipher and differ in how the key is extended, so a mix-up would raise no error here; the
    // peer would simply fail to decrypt.
    EXPECT_EQ(LibraryPriv(p.Opts.Priv), c.Library) << c.Name;
  }
  ParsedCommandLine p = Parse({"-v", "3", "-u", "u", "-x", "AES-256-D", "get", "h", "1.3"});
  EXPECT_EQ(p.Error,
            "unknown privacy protocol 'AES-256-D' (use DES, AES, AES-192, AES-256, AES-192-C, "
            "AES-256-C or 3DES)");
}

// The five arguments after the host have fixed places: enterprise, agent address, generic,
// specific and uptime. What follows is read in threes as OID, TYPE and VALUE, which is why the
// seven last arguments give one uptime and two bindings.
TEST(CliArgs, TrapInSnmptrapsOrder) {
  ParsedCommandLine p = Parse({"trap", "h", "1.3.6.1.4.1.8072", "10.0.0.1", "6", "17", "4242",
                               "1.3.6.1.2.1.1.5.0", "s", "x", "1.3.6.1.2.1.1.7.0", "i", "-1"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Port, "162") << "traps go to the trap port by default";
  EXPECT_EQ(p.Opts.Enterprise, "1.3.6.1.4.1.8072");
  EXPECT_EQ(p.Opts.AgentAddr, "10.0.0.1");
  EXPECT_EQ(p.Opts.Generic, 6);
  EXPECT_EQ(p.Opts.Specific, 17);
  // A separate flag tells a given uptime from one left out, since every number, 0 included, is a
  // possible uptime.
  EXPECT_TRUE(p.Opts.HaveUptime);
  EXPECT_EQ(p.Opts.Uptime, 4242u);
  ASSERT_EQ(p.Opts.Bindings.size(), 2u);
  EXPECT_EQ(p.Opts.Bindings[1].Value, "-1");
  // '' for the defaults.
  p = Parse({"trap", "h", "", "", "0", "0", ""});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Enterprise, "1.3.6.1.4.1.3.1.1");
  // The agent address stays empty after '' while the enterprise is filled with a default, so code
  // that sends the trap has to handle an empty address.
  EXPECT_EQ(p.Opts.AgentAddr, "");
  EXPECT_FALSE(p.Opts.HaveUptime);
}

// These versions have no enterprise or generic fields. After the host come the uptime and the
// trap's own identifier, and both are turned into ordinary bindings in front of the user's.
TEST(CliArgs, NotificationsOfVersions2cAnd3) {
  // sysUpTime.0 and snmpTrapOID.0 first, then the bindings; a negative VALUE
  // stays a value.
  ParsedCommandLine p = Parse({"-v", "2c", "trap", "h", "4294967295", ".1.3.6.1.6.3.1.1.5.3",
                               "1.3.6.1.2.1.2.2.1.1.3", "i", "-3"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Port, "162");
  // Two bindings made from the uptime and the trap identifier plus the one that was typed. Their
  // order is checked below, as the first two have fixed places in a notification.
  ASSERT_EQ(p.Opts.Bindings.size(), 3u);
  EXPECT_EQ(p.Opts.Bindings[0].Oid, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(p.Opts.Bindings[0].Tag, BerTag::TimeTicks);
  EXPECT_EQ(p.Opts.Bindings[0].Value, "4294967295");
  EXPECT_EQ(p.Opts.Bindings[1].Oid, "1.3.6.1.6.3.1.1.4.1.0");
  EXPECT_EQ(p.Opts.Bindings[1].Tag, BerTag::ObjectId);
  EXPECT_EQ(p.Opts.Bindings[1].Value, "1.3.6.1.6.3.1.1.5.3");
  EXPECT_EQ(p.Opts.Bindings[2].Value, "-3");
  p = Parse({"-v", "3", "-u", "u", "inform", "h", "", "1.3.6.1.6.3.1.1.5.1"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Cmd, Command::Inform);
  // The uptime was given as '' and its binding is still there: it cannot be left out like the
  // uptime of a version 1 trap, because the trap identifier has to stay second.
  EXPECT_EQ(p.Opts.Bindings.size(), 2u);
}

TEST(CliArgs, ListenAddressesCommunitiesAndUsers) {
  struct Case {
    std::vector<std::string> Args;
    std::string Host, Port;
    bool Ipv6;
  };
  // For listen a lone number is a port and not a host, so "1162" listens on all IPv4 addresses.
  // The prefix decides the family when no address is given: udp6: gives "::" and sets Ipv6Only.
  // Without any port the trap port 162 is used, also when only -p would have changed it.
  const Case cases[] = {
      {{"listen"}, "0.0.0.0", "162", false},
      {{"listen", "1162"}, "0.0.0.0", "1162", false},
      {{"listen", "udp:1162"}, "0.0.0.0", "1162", false},
      {{"listen", "udp6:1162"}, "::", "1162", true},
      {{"listen", "-p", "1162"}, "0.0.0.0", "1162", false},
      {{"listen", "127.0.0.1:1162"}, "127.0.0.1", "1162", false},
      {{"listen", "udp6:[::1]:1162"}, "::1", "1162", true},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.Args);
    ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << c.Args.back() << ": " << p.Error;
    EXPECT_EQ(p.Opts.Host, c.Host) << c.Args.back();
    EXPECT_EQ(p.Opts.Port, c.Port) << c.Args.back();
    EXPECT_EQ(p.Opts.Ipv6Only, c.Ipv6) << c.Args.back();
  }
  // Every -c counts; the version-3 user's options without -v 3, the password
  // from the environment.
  const ParsedCommandLine p = Parse({"listen", "-c", "one", "-c", "two", "-u", "ops", "-l",
                                     "authNoPriv", "--count", "5", "--users=/etc/users"},
                                    "from-the-environment");
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Communities, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(p.Opts.User, "ops");
  EXPECT_EQ(p.Opts.Password, "from-the-environment");
  EXPECT_EQ(p.Opts.Count, 5u);
  EXPECT_EQ(p.Opts.UsersFile, "/etc/users");
  // 0 marks a buffer size that was not given; no accepted size can be 0, because the smallest is
  // 4096.
  EXPECT_EQ(p.Opts.ReceiveBuffer, 0);
  // The receive buffer in bytes, or K, M or G of them.
  const std::pair<const char*, int> sizes[] = {
      {"4096", 4096}, {"64k", 64 << 10}, {"8M", 8 << 20}, {"1G", 1 << 30}, {"1048576", 1 << 20}};
  // The suffixes count in steps of 1024, in either letter case: 64k is 64 * 1024 = 65536. 1G is
  // 1073741824 and still fits a signed 32-bit int, which twice that would not.
  for (const auto& [text, bytes] : sizes) {
    const ParsedCommandLine b = Parse({"listen", "--buffer", text});
    ASSERT_EQ(b.What, ParsedCommandLine::Kind::Run) << text << ": " << b.Error;
    EXPECT_EQ(b.Opts.ReceiveBuffer, bytes) << text;
    EXPECT_EQ(Parse({"listen", std::string("--buffer=") + text}).Opts.ReceiveBuffer, bytes);
  }
}

// "get --help" names no host and no identifier, yet it must give the help and not an error about
// what is missing.
TEST(CliArgs, HelpAndVersion) {
  EXPECT_EQ(Parse({"-h"}).What, ParsedCommandLine::Kind::Help);
  EXPECT_EQ(Parse({"get", "--help"}).What, ParsedCommandLine::Kind::Help);
  EXPECT_EQ(Parse({"--version"}).What, ParsedCommandLine::Kind::Version);
  EXPECT_EQ(Parse({"-V"}).What, ParsedCommandLine::Kind::Version);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(VersionText().rfind("kelvast-snmp ", 0), 0u);
  const std::string usage = UsageText();
  EXPECT_EQ(usage.rfind("usage: kelvast-snmp", 0), 0u);
  EXPECT_NE(usage.find("KELVAST_SNMP_PASSWORD"), std::string::npos);
  EXPECT_NE(usage.find("process list"), std::string::npos);
  // The line break and two spaces in front tie the match to the start of a help line, so a command
  // merely mentioned in some other text does not count.
  for (const char* command : {"get", "next", "bulk", "set", "walk", "bulkwalk", "trap"})
    EXPECT_NE(usage.find(std::string("\n  ") + command + " HOST"), std::string::npos) << command;
}

// Every wrong line must end as an error whose message contains the given part. The rows cover both
// steps of Parse, such as an unknown option from the parser and a value that the check refuses.
TEST(CliArgs, MistakesAreNamed) {
  struct Case {
    std::vector<std::string> Args;
    std::string Error;
  };
  // UDP keeps the length of a datagram in 16 bits, at most 65535 octets, so 70000 characters
  // cannot fit, whatever else the message holds.
  const std::string huge(70000, 'c');
  const Case cases[] = {
      {{}, "no command given"},
      {{"-v", "2c"}, "no command given"},
      {{"fetch", "h"}, "unknown command 'fetch'"},
      {{"get"}, "no host given"},
      {{"get", "h"}, "no object identifier given"},
      {{"get", "h", "1.3.6.1", "sysDescrr.0"}, "unknown object name sysDescrr"},
      {{"get", "h", "1.3.6.1", "1.3.6x"}, "not an object identifier: 1.3.6x"},
      {{"-k", "get", "h", "1.3"}, "unknown option -k"},
      {{"--verbose", "get", "h", "1.3"}, "unknown option --verbose"},
      {{"get", "-c"}, "option -c needs a value"},
      {{"-v", "4", "get", "h", "1.3"}, "unknown version '4'"},
      {{"-p", "0", "get", "h", "1.3"}, "not a port number"},
      {{"-p", "65536", "get", "h", "1.3"}, "not a port number"},
      {{"-t", "0", "get", "h", "1.3"}, "not a timeout"},
      {{"-t", "0.0001", "get", "h", "1.3"}, "not a timeout"},
      {{"-t", "fast", "get", "h", "1.3"}, "not a timeout"},
      {{"-t", "1.2.3", "get", "h", "1.3"}, "not a timeout"},
      {{"-r", "-1", "get", "h", "1.3"}, "not a number of retries"},
      {{"-r", "x", "get", "h", "1.3"}, "not a number of retries"},
      {{"-u", "md5user", "get", "h", "1.3"}, "option -u is for version 3 only"},
      {{"-A", "secret", "get", "h", "1.3"}, "option -A is for version 3 only"},
      {{"-n", "ctx", "get", "h", "1.3"}, "option -n is for version 3 only"},
      {{"-e", "8000000001", "get", "h", "1.3"}, "option -e is for version 3 only"},
      {{"-v", "3", "get", "h", "1.3"}, "version 3 needs a user name"},
      {{"-v", "3", "-u", "u", "-l", "authPriv", "-A", "password", "-X", "q", "get", "h", "1.3"},
       "the privacy passphrase is shorter than 8 characters"},
      {{"-v", "3", "-u", "u", "-l", "authPriv", "-A", "password", "get", "h", "1.3"},
       "no privacy password given (-X or KELVAST_SNMP_PRIV_PASSWORD)"},
      {{"-v", "3", "-u", "u", "-l", "high", "get", "h", "1.3"}, "unknown security level"},
      {{"-v", "3", "-u", "u", "-a", "SHA3", "get", "h", "1.3"}, "unknown authentication protocol"},
      {{"-v", "3", "-u", "u", "-l", "authNoPriv", "-A", "1234567", "-a", "SHA-256", "get", "h",
        "1.3"},
       "the authentication passphrase is shorter than 8 characters"},
      {{"-v", "3", "-u", "u", "-x", "AES-512", "get", "h", "1.3"}, "unknown privacy protocol"},
      {{"-v", "3", "-u", "u", "-x", "AES-128-C", "get", "h", "1.3"}, "unknown privacy protocol"},
      {{"-v", "3", "-u", "u", "-e", "xyz", "get", "h", "1.3"}, "not an engine ID"},
      {{"-v", "3", "-u", "u", "-E", "80", "get", "h", "1.3"}, "not a context engine ID"},
      {{"bulk", "h", "1.3"}, "bulk needs version 2c or 3"},
      {{"bulkwalk", "h"}, "bulkwalk needs version 2c or 3"},
      {{"-Cn1", "get", "h", "1.3"}, "option -Cn is for bulk only"},
      {{"-v2c", "-Cn1", "bulkwalk", "h"}, "option -Cn is for bulk only"},
      {{"-Cr", "5", "next", "h", "1.3"}, "option -Cr is for bulk, bulkwalk, table and record only"},
      {{"-Cc", "get", "h", "1.3"}, "option -Cc is for walk and bulkwalk only"},
      {{"-v", "2c", "-Crx", "bulk", "h", "1.3"}, "option -Cr needs a number"},
      {{"-Cz", "walk", "h"}, "unknown letter 'z' in -C"},
      {{"walk", "-Cf", ",", "h"}, "option -Cf is for get, next and table only"},
      {{"-Oz", "get", "h", "1.3"}, "unknown output letter 'z'"},
      {{"walk", "h", "1.3.6", "1.3.7"}, "walk takes one object identifier"},
      {{"set", "h"}, "set needs OID TYPE VALUE"},
      {{"set", "h", "1.3.6.1.2.1.1.6.0", "s"}, "the last one is incomplete"},
      {{"set", "h", "1.3.6.1.2.1.1.6.0", "i", "ten"}, "not an INTEGER"},
      {{"trap", "h", "1.3.6.1", "", "6"}, "trap needs ENTERPRISE AGENT GENERIC SPECIFIC UPTIME"},
      {{"trap", "h", "ent", "", "6", "1", ""}, "not an object identifier (ENTERPRISE): ent"},
      {{"trap", "h", "", "10.0.0", "6", "1", ""}, "not an IPv4 address (AGENT)"},
      {{"trap", "h", "", "", "7", "1", ""}, "generic trap must be 0 to 6"},
      {{"trap", "h", "", "", "", "1", ""}, "generic trap must be 0 to 6"},
      {{"trap", "h", "", "", "6", "x", ""}, "specific trap must be"},
      {{"trap", "h", "", "", "6", "1", "-1"}, "not a time stamp"},
      {{"-v", "2c", "trap", "h", "", "", "1", "0", ""}, "not an object identifier (TRAP-OID)"},
      {{"inform", "h", "", "1.3"}, "inform needs version 2c or 3"},
      {{"-v", "2c", "inform", "h", ""}, "inform needs UPTIME and TRAP-OID"},
      {{"-v", "2c", "trap", "h", "4294967296", "1.3"}, "not a time stamp"},
      {{"listen", "--count", "0"}, "--count needs a number 1 or more"},
      {{"listen", "--count"}, "option --count needs a value"},
      {{"listen", "--countr", "1"}, "unknown option --countr"},
      {{"--count", "1", "get", "h", "1.3"}, "--count is for listen and simulate only"},
      {{"--users", "f", "get", "h", "1.3"}, "--users is for listen and simulate only"},
      {{"--max-objects", "5", "get", "h", "1.3"},
       "--max-objects is for walk, bulkwalk, table and record"},
      {{"walk", "h", "--max-objects", "x"}, "--max-objects needs a number"},
      {{"walk", "h", "--max-objects"}, "option --max-objects needs a value"},
      {{"listen", "--buffer", "4095"}, "--buffer needs a size from 4096 bytes to 1G"},
      {{"listen", "--buffer=2G"}, "--buffer needs a size from 4096 bytes to 1G"},
      {{"listen", "--buffer", "1X"}, "--buffer needs a size from 4096 bytes to 1G"},
      {{"listen", "--buffer", "M"}, "--buffer needs a size from 4096 bytes to 1G"},
      {{"listen", "--buffer"}, "option --buffer needs a value"},
      {{"listen", "--buffers", "1M"}, "unknown option --buffers"},
      {{"--buffer", "1M", "get", "h", "1.3"}, "--buffer is for listen only"},
      {{"simulate", "--data", "d", "--drop", "101"}, "--drop needs a percentage"},
      {{"simulate", "--data", "d", "--drop", "0"}, "--drop needs a percentage"},
      {{"simulate", "--data", "d", "--delay", "-5"}, "--delay needs milliseconds"},
      {{"simulate", "--data", "d", "--delay", "600001"}, "--delay needs milliseconds"},
      {{"listen", "1162", "1163"}, "listen takes one argument"},
      {{"listen", "-l", "authNoPriv", "-A", "password"}, "version 3 needs a user name"},
      {{"listen", "-u", "u", "-l", "authNoPriv"}, "no password given"},
      {{"listen", "-u", "u", "-l", "authNoPriv", "-A", "short"},
       "the authentication passphrase is shorter than 8 characters"},
      {{"get", "", "1.3"}, "the host name is empty"},
      // What cannot go in one datagram is refused before anything is sent.
      {{"-c", huge, "get", "h", "1.3"}, "more than one UDP datagram holds"},
      {{"set", "h", "1.3.6.1.2.1.1.6.0", "s", huge}, "more than one UDP datagram holds"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.Args);
    std::string shown;
    // Cuts each argument to 40 characters, or a failure in the rows with the huge string would
    // print all 70000.
    for (const std::string& a : c.Args) shown += a.substr(0, 40) + " ";
    EXPECT_EQ(p.What, ParsedCommandLine::Kind::Error) << shown;
    EXPECT_NE(p.Error.find(c.Error), std::string::npos) << shown << "-> " << p.Error;
    // A message has to stay on one line, even when it quotes what the user typed.
    EXPECT_EQ(p.Error.find('\n'), std::string::npos) << "one line: " << p.Error;
  }
}

// The one option table: every row is read by the parser and shown by the help,
// each for the commands it names and refused for the others.
TEST(CliArgs, TheOptionTableDrivesParserAndHelp) {
  // Tries each option of the table with each command line below, so an option's list of commands
  // is tested in both directions: accepted where it is named, refused elsewhere. A new command is
  // covered once it has a line in commandLines.
  const std::string usage = UsageText();
  // A command line of each command that parses as it stands.
  const std::pair<Command, std::vector<std::string>> commandLines[] = {
      {Command::Get, {"get", "h", "1.3"}},
      {Command::Next, {"next", "h", "1.3"}},
      {Command::Bulk, {"-v2c", "bulk", "h", "1.3"}},
      {Command::Set, {"set", "h", "1.3", "i", "1"}},
      {Command::Walk, {"walk", "h"}},
      {Command::BulkWalk, {"-v2c", "bulkwalk", "h"}},
      {Command::Trap, {"trap", "h", "", "", "0", "0", ""}},
      {Command::Inform, {"-v2c", "inform", "h", "", "1.3"}},
      {Command::Listen, {"listen"}},
      {Command::Table, {"table", "h", "1.3"}},
      {Command::Translate, {"translate", "1.3"}},
      {Command::Scan, {"scan", "192.0.2.1"}},
      {Command::Poll, {"poll", "192.0.2.1", "1.3"}},
      {Command::Record, {"record", "h", "-o", "-"}},
      {Command::Simulate, {"simulate", "--data", "d"}},
      {Command::Diagnose, {"diagnose", "h"}},
  };
  // A value each option takes.
  const std::map<std::string, std::string> values = {
      {"-v", "2c"},
      {"-c", "x"},
      {"-p", "1161"},
      {"-t", "2"},
      {"-r", "0"},
      {"-u", "u"},
      {"-l", "noAuthNoPriv"},
      {"-a", "SHA"},
      {"-A", "password"},
      {"-x", "AES"},
      {"-X", "password"},
      {"-e", "8000000001"},
      {"-E", "8000000001"},
      {"-n", "c"},
      {"-O", "n"},
      {"-m", ""},
      {"-M", "/nonexistent"},
      {"--count", "1"},
      {"--users", "f"},
      {"-f", "f"},
      {"-i", "1"},
      {"--rounds", "1"},
      {"--rate", "5"},
      {"--rate-per-target", "1"},
      {"--window", "9"},
      {"--max-objects", "10"},
      {"--buffer", "1M"},
      {"-o", "f"},
      {"--from", "f"},
      {"--data", "d"},
      {"--counter-rate", "10"},
      {"--error", "1.3=genErr"},
      {"--out-of-order", "1.3"},
      {"--delay", "10"},
      {"--drop", "5"},
      {"--deadline", "5"},
      {"--max-requests", "20"},
      {"--write-object", "1.3.6.1.2.1.1.6.0"},
  };
  for (const OptionRow& row : OptionTable()) {
    // A row without a short letter is known by its long name. The same spelling is then used to
    // search the help, to look up a value and to build the command line.
    const std::string name =
        row.Letter != 0 ? std::string("-") + row.Letter : std::string("--") + row.Long;
    // -h and -V end in Help or Version, so accepted or refused does not apply to them, and -C
    // means nothing without a letter behind it.
    if (row.Letter == 'C' || row.Letter == 'T' || row.Letter == 'h' || row.Letter == 'V') continue;
    EXPECT_NE(usage.find("\n  " + name), std::string::npos) << name << " is not in the help";
    for (const auto& [cmd, base] : commandLines) {
      std::vector<std::string> args = {name};
      // A null Arg marks an option that takes no value. at() throws for a name that is missing
      // from the map, so a new option with a value makes this test fail until it gets an entry
      // there.
      if (row.Arg != nullptr) args.push_back(values.at(name));
      // Without version 3 these options are refused with "is for version 3 only", which would look
      // like a refusal for the command. The version and a user name go in front so that only the
      // command is being tested.
      if (row.Version3) args.insert(args.begin(), {"-v", "3", "-u", "u"});
      // version 3 has no bulk of its own here: keep -v2c out of the way
      std::vector<std::string> rest = base;
      // The base line comes after the option, so its -v2c would follow the -v 3 inserted above and
      // set the version a second time.
      if (row.Version3 && rest[0] == "-v2c") rest.erase(rest.begin());
      args.insert(args.end(), rest.begin(), rest.end());
      // Uses the parser alone, as many of the values are mere placeholders: files that need not
      // exist, or a security level without its password. The check that follows in Parse might
      // refuse them for reasons that have nothing to do with the table.
      const ParsedCommandLine p = ParseCommandLine(args, nullptr);
      // Commands is a set of bits with one for each command, and Only gives the bit of a single
      // one.
      const bool applies = (row.Commands & Only(cmd)) != 0;
      if (applies) {
        // Other errors are tolerated here. What must not appear are the two messages that would
        // mean the option is not known or not meant for this command.
        EXPECT_EQ(p.Error.find("unknown option"), std::string::npos) << name << ": " << p.Error;
        EXPECT_EQ(p.Error.find(" only"), std::string::npos)
            << name << " " << base[0] << ": " << p.Error;
      } else {
        EXPECT_EQ(p.What, ParsedCommandLine::Kind::Error) << name << " " << base[0];
        EXPECT_NE(p.Error.find("option " + name + " is for "), std::string::npos)
            << name << " " << base[0] << ": " << p.Error;
      }
    }
  }
  // The letters that follow an option have a table of their own and must each start a help line,
  // with the option in front.
  for (const LetterRow& row : LetterTable())
    EXPECT_NE(usage.find(std::string("\n  -") + row.Option + row.Letter), std::string::npos)
        << row.Option << row.Letter;
}

// net-snmp's glued forms as getopt reads them, long options with '=', and one
// default for every command, scan and poll included.
TEST(CliArgs, GluedFormsAndOneDefaultEverywhere) {
  // -Cr25 stands before the command, so its letter has to be kept until the command is known. -t.5
  // has no digit before the point and still means 500 ms.
  ParsedCommandLine p = Parse({"-v2c", "-On", "-Cr25", "bulkwalk", "h", "-Cc", "-t.5"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_EQ(p.Opts.Version, SnmpVersion::V2c);
  EXPECT_EQ(p.Opts.MaxRepetitions, 25);
  EXPECT_TRUE(p.Opts.AllowNonIncreasing);
  EXPECT_EQ(p.Opts.TimeoutMs, 500);

  // table's -Ci is its index column, not a walk's start; -Cf takes the next
  // argument as its separator, before the command as after it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-Cf", ",", "table", "h", "-Ci", "1.3"},
        std::vector<std::string>{"table", "h", "-Ci", "-Cf,", "1.3"}}) {
    p = Parse(args);
    ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
    // The same letter i sets a different field for each command. Both flags are checked, since
    // setting the two together would also satisfy the first line.
    EXPECT_TRUE(p.Opts.TableIndex);
    EXPECT_FALSE(p.Opts.IncludeStart);
    EXPECT_EQ(p.Opts.TableSeparator, ",");
  }

  p = Parse({"scan", "--rate=unlimited", "--window", "300", "--dry-run", "--yes-all", "-c", "a",
             "-c", "b", "-f", "list", "--any-sender", "192.0.2.0/24:1161", "sysName.0"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  // The word is stored as 0, so code that paces the sending has to treat 0 as no limit and must
  // not divide by it.
  EXPECT_EQ(p.Opts.Rate, 0) << "unlimited";
  EXPECT_EQ(p.Opts.Window, 300u);
  EXPECT_TRUE(p.Opts.DryRun);
  EXPECT_TRUE(p.Opts.YesAll);
  EXPECT_TRUE(p.Opts.AnySender);
  EXPECT_EQ(p.Opts.Communities, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.Opts.TargetFiles, std::vector<std::string>{"list"});
  // One plain argument is split from the other by what it is: the network with its port goes to
  // Targets, and the object goes to Oids, where sysName.0 has already become numbers. The prefix
  // length and the port stay in the target's text.
  EXPECT_EQ(p.Opts.Targets, std::vector<std::string>{"192.0.2.0/24:1161"});
  EXPECT_EQ(p.Opts.Oids, std::vector<std::string>{"1.3.6.1.2.1.1.5.0"});

  p = Parse({"get", "--any-sender", "h", "1.3"});
  ASSERT_EQ(p.What, ParsedCommandLine::Kind::Run) << p.Error;
  EXPECT_TRUE(p.Opts.AnySender);

  // Parsing alone reads no name: an unknown one is found when the command runs.
  const ParsedCommandLine raw = ParseCommandLine({"get", "h", "noSuchName.0"}, nullptr);
  // The name ends up in Arguments just as it was typed. The same kind of line through Parse is an
  // error, which shows that names are resolved by the check and not by the parser.
  ASSERT_EQ(raw.What, ParsedCommandLine::Kind::Run) << raw.Error;
  EXPECT_EQ(raw.Opts.Arguments, std::vector<std::string>{"noSuchName.0"});

  const Options get = Parse({"get", "h", "1.3"}).Opts;
  const Options scan = Parse({"scan", "192.0.2.1"}).Opts;
  // Goes over pointers to compare both sets of options without copying them. A default that
  // differed between a single request and a scan would fail for one of the two.
  for (const Options* o : {&get, &scan}) {
    EXPECT_EQ(o->Version, SnmpVersion::V1);
    EXPECT_EQ(o->Retries, 5) << "net-snmp's -r";
    EXPECT_EQ(o->TimeoutMs, 1000);
    EXPECT_EQ(o->Auth, AuthProtocol::MD5);
    EXPECT_EQ(o->Priv, PrivProtocol::DES);
    EXPECT_EQ(o->Port, "161");
  }
  EXPECT_EQ(scan.Rate, kDefaultRate);
  EXPECT_NE(UsageText().find("--rate N|unlimited"), std::string::npos);
}
