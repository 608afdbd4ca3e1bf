// Recordings: the .snmprec lines both ways, walk output and JSON as input, and
// anonymizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmp/asn1util.h"
#include "tools/recording.h"

namespace kelvast {
namespace {

// Parses text that a test expects to be well formed. A refusal is recorded with EXPECT_TRUE,
// because gtest's ASSERT macros can't be used in a function that returns a value. The caller
// therefore still gets whatever the reader left in the list and must check its size before
// indexing where a refusal is possible.
std::vector<RecordedObject> Read(const std::string& text) {
  std::vector<RecordedObject> objects;
  RecordingError error;
  EXPECT_TRUE(ReadSnmprec(text, "device.snmprec", objects, error)) << error.Message();
  return objects;
}

// Every recordable tag, in both value forms, comes back as it was written.
TEST(Recording, SnmprecLinesReadAndWriteAlike) {
  const std::string text =
      "1.3.6.1.2.1.1.1.0|4|Linux box 6.1 #1 SMP\n"
      "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.8072.3.2.10\n"
      "1.3.6.1.2.1.1.3.0|67|4294967295\n"
      "1.3.6.1.2.1.1.4.0|4|\n"
      "1.3.6.1.2.1.1.7.0|2|-72\n"
      "1.3.6.1.2.1.2.2.1.6.2|4x|0050568a0b0c\n"
      "1.3.6.1.2.1.2.2.1.10.2|65|3000000000\n"
      "1.3.6.1.2.1.2.2.1.5.2|66|1000000000\n"
      "1.3.6.1.2.1.4.20.1.1.192.0.2.5|64|192.0.2.5\n"
      "1.3.6.1.2.1.31.1.1.1.6.2|70|18446744073709551615\n"
      "1.3.6.1.4.1.2021.10.1.6.1|68x|9f780441200000\n"
      "1.3.6.1.4.1.99.1.0|5|\n";
  std::vector<RecordedObject> objects;
  RecordingError error;
  // Written in an order of our own: sorted by arcs, not by text.
  ASSERT_FALSE(ReadSnmprec(text, "f", objects, error));
  EXPECT_EQ(error.Line, 8u);
  EXPECT_NE(error.Reason.find("not sorted"), std::string::npos) << error.Reason;

  // The same twelve lines in arc order. Each is read and written alone, so a failure names its
  // line, and the objects are gathered for one joint read afterwards.
  std::vector<RecordedObject> sorted;
  for (const char* line :
       {"1.3.6.1.2.1.1.1.0|4|Linux box 6.1 #1 SMP", "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.8072.3.2.10",
        "1.3.6.1.2.1.1.3.0|67|4294967295", "1.3.6.1.2.1.1.4.0|4|", "1.3.6.1.2.1.1.7.0|2|-72",
        "1.3.6.1.2.1.2.2.1.5.2|66|1000000000", "1.3.6.1.2.1.2.2.1.6.2|4x|0050568a0b0c",
        "1.3.6.1.2.1.2.2.1.10.2|65|3000000000", "1.3.6.1.2.1.4.20.1.1.192.0.2.5|64|192.0.2.5",
        "1.3.6.1.2.1.31.1.1.1.6.2|70|18446744073709551615", "1.3.6.1.4.1.99.1.0|5|",
        "1.3.6.1.4.1.2021.10.1.6.1|68x|9f780441200000"}) {
    std::vector<RecordedObject> one = Read(std::string(line) + "\n");
    ASSERT_EQ(one.size(), 1u) << line;
    // The writer has to choose between the plain and the x form by itself and arrive at the form
    // that was read, for example 4x for the six MAC octets but 4 for the empty string.
    EXPECT_EQ(WriteSnmprec(one), std::string(line) + "\n");
    sorted.push_back(one[0]);
  }
  // Reading all objects together puts the order check to work, which the single lines above could
  // not do. Here 99 must come before 2021.
  EXPECT_EQ(Read(WriteSnmprec(sorted)).size(), sorted.size());

  // The values as the record holds them.
  EXPECT_EQ(sorted[5].Text, "1000000000");
  // An x value is held as raw octets, not as its hex digits. The explicit length 6 is needed
  // because the first octet is 00, which would otherwise end the literal at once.
  EXPECT_EQ(sorted[6].Text, std::string("\x00\x50\x56\x8a\x0b\x0c", 6));
  // A Counter64 is held as the octets of its number, unlike the Gauge32 above, which stays decimal
  // text. 18446744073709551615 is 2^64 - 1, so eight FF octets, with a 00 in front that keeps the
  // number from reading as negative.
  EXPECT_EQ(sorted[9].Text, std::string(1, '\0') + std::string(8, '\xff'));
}

TEST(Recording, PrintableTextOnlyIsWrittenPlain) {
  // A bar inside the value needs no escape, since the third field runs to the end of the line. A
  // line feed, a NUL or an octet above 7E forces hex, even where the octets form valid UTF-8 as in
  // the last case. The lone NUL is built with a length, or the string would be empty.
  for (const auto& [bytes, line] : std::vector<std::pair<std::string, std::string>>{
           {"plain text | with a bar", "1.3.6.1.2.1.1.1.0|4|plain text | with a bar\n"},
           {"two\nlines", "1.3.6.1.2.1.1.1.0|4x|74776f0a6c696e6573\n"},
           {std::string("\0", 1), "1.3.6.1.2.1.1.1.0|4x|00\n"},
           {"caf\xc3\xa9", "1.3.6.1.2.1.1.1.0|4x|636166c3a9\n"}}) {
    const std::vector<RecordedObject> objects = {{{1, 3, 6, 1, 2, 1, 1, 1, 0}, 4, bytes}};
    EXPECT_EQ(WriteSnmprec(objects), line);
    EXPECT_EQ(Read(line)[0].Text, bytes);
  }
}

TEST(Recording, BadLinesAreRefusedWithFileAndLine) {
  struct Case {
    const char* Text;
    size_t Line;
    const char* Reason;
  };
  // Comment and blank lines count towards the reported line, hence 3 for the unknown tag. The
  // numeric cases sit one past the limit: 2147483648 is 2^31 and 4294967296 is 2^32. Hex fails
  // both for an odd digit count (abc) and for non-hex letters (zz).
  const Case cases[] = {
      {"1.3.6.1.2.1.1.1.0|4|a\n1.3.6.1.2.1.1.1.0|4|b\n", 2, "stands twice"},
      {"1.3.6.1.2.1.1.2.0|4|a\n1.3.6.1.2.1.1.1.0|4|b\n", 2, "not sorted"},
      {"# comment\n\n1.3.6.1.2.1.1.1.0|99|a\n", 3, "unknown tag"},
      {"1.3.6.1.2.1.1.1.0|4x|abc\n", 1, "bad hexadecimal"},
      {"1.3.6.1.2.1.1.1.0|4x|zz\n", 1, "bad hexadecimal"},
      {"1.3.6.1.2.1.1.1.0|4\n", 1, "cut short"},
      {"1.3.6.1.2.1.1.1.0\n", 1, "cut short"},
      {"1.3.6.1.2.1.1.7.0|2|2147483648\n", 1, "INTEGER"},
      {"1.3.6.1.2.1.1.7.0|2|seven\n", 1, "INTEGER"},
      {"1.3.6.1.2.1.1.3.0|67|-1\n", 1, "0 to 4294967295"},
      {"1.3.6.1.2.1.1.3.0|65|4294967296\n", 1, "0 to 4294967295"},
      {"1.3.6.1.2.1.4.20.1.1.1|64|192.0.2\n", 1, "IPv4"},
      {"1.3.6.1.2.1.4.20.1.1.1|64|192.0.2.256\n", 1, "IPv4"},
      {"1.3.6.1.2.1.1.2.0|6|1.3.x\n", 1, "object identifier"},
      {"1.3.6.1.2.1.1.2.0|5|something\n", 1, "NULL"},
      {"one.two|4|a\n", 1, "object identifier"},
      {"1.3.6.1.2.1.1.1.0|2:numeric|rate=3\n", 1, "variation"},
  };
  for (const Case& c : cases) {
    std::vector<RecordedObject> objects;
    RecordingError error;
    EXPECT_FALSE(ReadSnmprec(c.Text, "d.snmprec", objects, error)) << c.Text;
    EXPECT_EQ(error.Line, c.Line) << c.Text;
    // Only a fragment of the reason is compared, so the wording around it may change without
    // breaking the test.
    EXPECT_NE(error.Reason.find(c.Reason), std::string::npos) << c.Text << ": " << error.Reason;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with file and line.
    EXPECT_EQ(error.Message().rfind("d.snmprec:" + std::to_string(c.Line) + ": ", 0), 0u);
  }
}

// What net-snmp's snmpwalk prints with -On (and -Oe -Ox or without them).
TEST(Recording, WalkOutputWithContinuedValues) {
  // The input is deliberately out of order and mixes value shapes. Timeticks gives the number in
  // parentheses, an enumeration gives its 24, and both a quoted string and a hex dump continue on
  // a second line.
  const std::string walk =
      ".1.3.6.1.2.1.1.1.0 = STRING: \"Linux box\n"
      "second line of the description\"\n"
      ".1.3.6.1.2.1.1.2.0 = OID: .1.3.6.1.4.1.8072.3.2.10\n"
      ".1.3.6.1.2.1.1.3.0 = Timeticks: (1234567) 3:25:45.67\n"
      ".1.3.6.1.2.1.1.4.0 = \"\"\n"
      ".1.3.6.1.2.1.1.5.0 = STRING: plain name\n"
      ".1.3.6.1.2.1.1.8.0 = No Such Object available on this agent at this OID\n"
      ".1.3.6.1.2.1.2.2.1.3.1 = INTEGER: softwareLoopback(24)\n"
      ".1.3.6.1.2.1.2.2.1.6.2 = Hex-STRING: 00 50 56 8A 0B 0C \n"
      ".1.3.6.1.2.1.2.2.1.10.2 = Counter32: 3000000000\n"
      ".1.3.6.1.2.1.25.1.2.0 = Hex-STRING: 07 E8 0C 11 10 26 00 00 2B 00 00 \n"
      ".1.3.6.1.2.1.99.1.0 = Hex-STRING: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
      "10 11 \n"
      ".1.3.6.1.2.1.4.20.1.1.192.0.2.5 = IpAddress: 192.0.2.5\n"
      ".1.3.6.1.2.1.31.1.1.1.6.2 = Counter64: 12345678901234\n"
      ".1.3.6.1.2.1.2.2.1.5.2 = Gauge32: 1000000000\n"
      ".1.3.6.1.4.1.2021.10.1.6.1 = Opaque: Float: 10.000000\n"
      ".1.3.6.1.2.1.2.2.1.7.1 = Wrong Type (should be INTEGER): STRING: \"up\"\n"
      ".1.3.6.1.2.1.1.9.0 = NULL\n";
  std::vector<RecordedObject> objects;
  RecordingError error;
  ASSERT_TRUE(ReadWalkOutput(walk, "walk.txt", objects, error)) << error.Message();
  // Seventeen objects go in and sixteen come out, sorted: the "No Such Object" answer is left out.
  // The "Wrong Type" remark is skipped and the STRING after it sets tag 4. The Opaque float 10.0
  // becomes 9f78, length 04 and the IEEE single 41200000 (1.25 times 2^3).
  EXPECT_EQ(WriteSnmprec(objects),
            "1.3.6.1.2.1.1.1.0|4x|4c696e757820626f780a7365636f6e64206c696e65206f66207468652064"
            "65736372697074696f6e\n"
            "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.8072.3.2.10\n"
            "1.3.6.1.2.1.1.3.0|67|1234567\n"
            "1.3.6.1.2.1.1.4.0|4|\n"
            "1.3.6.1.2.1.1.5.0|4|plain name\n"
            "1.3.6.1.2.1.1.9.0|5|\n"
            "1.3.6.1.2.1.2.2.1.3.1|2|24\n"
            "1.3.6.1.2.1.2.2.1.5.2|66|1000000000\n"
            "1.3.6.1.2.1.2.2.1.6.2|4x|0050568a0b0c\n"
            "1.3.6.1.2.1.2.2.1.7.1|4|up\n"
            "1.3.6.1.2.1.2.2.1.10.2|65|3000000000\n"
            "1.3.6.1.2.1.4.20.1.1.192.0.2.5|64|192.0.2.5\n"
            "1.3.6.1.2.1.25.1.2.0|4x|07e80c11102600002b0000\n"
            "1.3.6.1.2.1.31.1.1.1.6.2|70|12345678901234\n"
            "1.3.6.1.2.1.99.1.0|4x|000102030405060708090a0b0c0d0e0f1011\n"
            "1.3.6.1.4.1.2021.10.1.6.1|68x|9f780441200000\n");

  // Symbolic names are refused both as the object and as an OID value. An unclosed quote is
  // reported at the line where its value starts, but a bad hex continuation at its own line, hence
  // 2.
  for (const auto& [bad, line] : std::vector<std::pair<std::string, size_t>>{
           {"SNMPv2-MIB::sysDescr.0 = STRING: x\n", 1},
           {".1.3.6.1.2.1.1.1.0 = STRING: \"never closed\n", 1},
           {".1.3.6.1.2.1.1.2.0 = OID: SNMPv2-SMI::enterprises.1\n", 1},
           {".1.3.6.1.2.1.1.1.0 = Hex-STRING: 00 1\n", 1},
           {".1.3.6.1.2.1.1.1.0 = Hex-STRING: 00\nnot hex\n", 2},
           {".1.3.6.1.2.1.1.1.0 = Float: 3\n", 1}}) {
    EXPECT_FALSE(ReadWalkOutput(bad, "walk.txt", objects, error)) << bad;
    EXPECT_EQ(error.Line, line) << bad << error.Message();
  }
}

// The command line's --json output: an array, or one binding a line.
TEST(Recording, JsonOutputOfTheCommandLine) {
  const std::string array =
      "[\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.1.0\", \"name\": \"SNMPv2-MIB::sysDescr.0\", \"type\": "
      "\"STRING\", \"value\": \"caf\\u00C3\\u00A9\", \"hex\": \"$63 $61 $66 $C3 $A9 \"},\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.3.0\", \"type\": \"Timeticks\", \"value\": 212, \"hex\": \"$00 "
      "$D4 \"},\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.7.0\", \"type\": \"INTEGER\", \"value\": -2, \"hex\": \"$FE "
      "\"},\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.2.0\", \"type\": \"OID\", \"value\": \"1.3.6.1.4.1.8072\", "
      "\"hex\": \"$2B $06 $01 $04 $01 $BF $08 \"},\n"
      "  {\"oid\": \"1.3.6.1.2.1.1.99.0\", \"type\": \"noSuchObject\", \"value\": null, \"hex\": "
      "\"\"},\n"
      "  {\"oid\": \"1.3.6.1.2.1.4.20.1.1.10.0.0.1\", \"type\": \"IpAddress\", \"value\": "
      "\"10.0.0.1\", \"hex\": \"$0A $00 $00 $01 \"}\n"
      "]\n";
  std::vector<RecordedObject> objects;
  RecordingError error;
  ASSERT_TRUE(ReadJsonOutput(array, "out.json", objects, error)) << error.Message();
  // Six bindings give five lines: noSuchObject has no value to record and is dropped, and the rest
  // are sorted by arcs.
  EXPECT_EQ(WriteSnmprec(objects),
            "1.3.6.1.2.1.1.1.0|4x|636166c3a9\n"
            "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.8072\n"
            "1.3.6.1.2.1.1.3.0|67|212\n"
            "1.3.6.1.2.1.1.7.0|2|-2\n"
            "1.3.6.1.2.1.4.20.1.1.10.0.0.1|64|10.0.0.1\n");

  // Objects without an enclosing array, in reverse order, so the reader has to sort this form as
  // well.
  const std::string lines =
      "{\"oid\": \"1.3.6.1.2.1.1.5.0\", \"type\": \"STRING\", \"value\": \"b\", \"hex\": \"$62 "
      "\"}\n"
      "{\"oid\": \"1.3.6.1.2.1.1.4.0\", \"type\": \"STRING\", \"value\": \"a\", \"hex\": \"$61 "
      "\"}\n";
  ASSERT_TRUE(ReadJsonOutput(lines, "out.json", objects, error)) << error.Message();
  EXPECT_EQ(WriteSnmprec(objects), "1.3.6.1.2.1.1.4.0|4|a\n1.3.6.1.2.1.1.5.0|4|b\n");

  for (const auto& [bad, line] : std::vector<std::pair<std::string, size_t>>{
           {"[{\"oid\": \"1.3.6.1\", \"type\": \"STRING\"}]", 1},
           {"[\n{\"oid\": \"1.3.6.1\", \"type\": \"Bogus\", \"hex\": \"\"}]", 1},
           {"{\"oid\": \"1.3.6.1\", \"type\": \"STRING\", \"hex\": \"$6\"}", 1},
           {"\n\n[{\"oid\": \"1.3.6.1\", ", 3},
           {"[1, 2]", 1},
           {std::string(100, '[') + std::string(100, ']'), 1}}) {
    EXPECT_FALSE(ReadJsonOutput(bad, "out.json", objects, error)) << bad;
    EXPECT_EQ(error.Line, line) << bad << error.Message();
  }
}

TEST(Recording, LookupsInSortedObjects) {
  const std::vector<RecordedObject> objects =
      Read("1.3.6.1.2.1.1.1.0|4|a\n1.3.6.1.2.1.1.3.0|67|5\n1.3.6.1.2.1.2.1.0|2|3\n");
  // The result is the index of the first object strictly after the given name, which itself need
  // not be recorded. A recorded name yields its successor, and the last name yields 3, the list's
  // size, meaning there is none.
  EXPECT_EQ(NextRecorded(objects, {1, 3}), 0u);
  EXPECT_EQ(NextRecorded(objects, {1, 3, 6, 1, 2, 1, 1, 1, 0}), 1u);
  EXPECT_EQ(NextRecorded(objects, {1, 3, 6, 1, 2, 1, 1, 2}), 1u);
  EXPECT_EQ(NextRecorded(objects, {1, 3, 6, 1, 2, 1, 2, 1, 0}), 3u);
  ASSERT_NE(FindRecorded(objects, {1, 3, 6, 1, 2, 1, 1, 3, 0}), nullptr);
  EXPECT_EQ(FindRecorded(objects, {1, 3, 6, 1, 2, 1, 1, 3, 0})->Text, "5");
  // Only the complete name matches. The same name without its final 0 finds nothing, although an
  // object lies below it.
  EXPECT_EQ(FindRecorded(objects, {1, 3, 6, 1, 2, 1, 1, 3}), nullptr);
}

TEST(Recording, AnonymizedRecordingKeepsNoAddressOrName) {
  // The same address, MAC and host name appear as values, inside free text and as index arcs, so
  // replacing values alone would not be enough.
  std::vector<RecordedObject> objects = Read(
      "1.3.6.1.2.1.1.1.0|4|Linux gw-paris-01 5.10.0 on 10.20.30.40\n"
      "1.3.6.1.2.1.1.4.0|4|Jane Roe <jane@example.net>\n"
      "1.3.6.1.2.1.1.5.0|4|gw-paris-01\n"
      "1.3.6.1.2.1.1.6.0|4|Rack 4, 12 rue Exemple, Paris\n"
      "1.3.6.1.2.1.2.2.1.6.1|4x|000000000000\n"
      "1.3.6.1.2.1.2.2.1.6.2|4x|0050568a0b0c\n"
      "1.3.6.1.2.1.4.20.1.1.10.20.30.40|64|10.20.30.40\n"
      "1.3.6.1.2.1.4.20.1.1.127.0.0.1|64|127.0.0.1\n"
      "1.3.6.1.2.1.4.20.1.3.10.20.30.40|64|255.255.255.0\n"
      "1.3.6.1.2.1.4.22.1.2.2.10.20.30.1|4x|0050568a0b0d\n"
      "1.3.6.1.2.1.4.22.1.3.2.10.20.30.1|64|10.20.30.1\n"
      "1.3.6.1.2.1.17.4.3.1.1.0.80.86.138.11.12|4x|0050568a0b0c\n"
      "1.3.6.1.2.1.25.4.2.1.5.77|4|--listen 10.20.30.40 --name gw-paris-01\n"
      "1.3.6.1.2.1.47.1.1.1.1.11.1|4|FOC1234X0AB\n"
      "1.3.6.1.6.3.10.2.1.1.0|4x|80001f888010203040\n");
  const std::string before = WriteSnmprec(objects);
  AnonymizeRecording(objects, {"paris"});
  const std::string after = WriteSnmprec(objects);
  // The MAC is looked for in both spellings: 0050568a0b0c as hex, and 0.80.86.138.11.12 as the
  // decimal arcs of an index.
  for (const char* secret :
       {"gw-paris", "paris", "Jane", "example.net", "Rack 4", "10.20.30", "10.20.30.40",
        "0050568a0b0c", "0050568a0b0d", "FOC1234X0AB", ".0.80.86.138.11.12", "80001f888010203040"})
    EXPECT_EQ(after.find(secret), std::string::npos) << secret << "\n" << after;
  // Consistent: the address and the MAC keep their stand-ins everywhere.
  const RecordedObject* address =
      FindRecorded(objects, {1, 3, 6, 1, 2, 1, 4, 20, 1, 1, 198, 18, 0, 1});
  ASSERT_NE(address, nullptr) << after;
  EXPECT_EQ(address->Text, "198.18.0.1");
  EXPECT_NE(FindRecorded(objects, {1, 3, 6, 1, 2, 1, 4, 20, 1, 3, 198, 18, 0, 1}), nullptr)
      << after;
  // The mask's index follows the replaced address, but the mask itself stays. The loopback address
  // and the all-zero MAC below are likewise kept, as they identify no device.
  EXPECT_NE(after.find("1.3.6.1.2.1.4.20.1.3.198.18.0.1|64|255.255.255.0"), std::string::npos);
  EXPECT_NE(after.find("1.3.6.1.2.1.4.20.1.1.127.0.0.1|64|127.0.0.1"), std::string::npos);
  EXPECT_NE(after.find("1.3.6.1.2.1.2.2.1.6.1|4x|000000000000"), std::string::npos);
  const RecordedObject* mac = FindRecorded(objects, {1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 2});
  ASSERT_NE(mac, nullptr);
  const RecordedObject* bridged =
      FindRecorded(objects, {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 1, 2, 0, 0, 0, 0, 1});
  ASSERT_NE(bridged, nullptr) << after;
  EXPECT_EQ(bridged->Text, mac->Text);
  EXPECT_NE(after.find("--listen 198.18.0.1 --name host-1"), std::string::npos) << after;
  // Still a recording that reads back.
  EXPECT_EQ(Read(after).size(), objects.size());
  EXPECT_NE(before, after);
}

}  // namespace
}  // namespace kelvast
