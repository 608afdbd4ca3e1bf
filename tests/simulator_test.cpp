// A simulated device's answers, request record in and response record out, in
// versions 1 and 2c, with its variations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/value.h"
#include "tools/simulator.h"

namespace kelvast {
namespace {

// Checks a simulated SNMP device end to end without a network. A recording in "OID|tag|value"
// lines is parsed into objects, a device is built over them with chosen variations, and requests
// are put to it through one helper that encodes and decodes both directions. The helper flattens
// each response into text lines, so a test compares a whole answer with a literal list. The clock
// is a plain argument in milliseconds, which makes values that grow with time repeatable. Requests
// to one device share its state, so within a test their order matters for stored values and for
// the request and set counts.
const char* const kRecording =
    "1.3.6.1.2.1.1.1.0|4|Simulated router\n"
    "1.3.6.1.2.1.1.3.0|67|1000\n"
    "1.3.6.1.2.1.1.4.0|4|admin\n"
    "1.3.6.1.2.1.2.2.1.1.1|2|1\n"
    "1.3.6.1.2.1.2.2.1.1.2|2|2\n"
    "1.3.6.1.2.1.2.2.1.10.1|65|4294967000\n"
    "1.3.6.1.2.1.2.2.1.10.2|65|7\n"
    "1.3.6.1.2.1.31.1.1.1.6.1|70|18446744073709551000\n";

// Parses afresh on each call, so a device gets a list of its own. A parse failure is reported with
// the reader's message but does not stop the test, which then runs on whatever was read.
std::shared_ptr<const std::vector<RecordedObject>> Recording() {
  auto objects = std::make_shared<std::vector<RecordedObject>>();
  RecordingError error;
  EXPECT_TRUE(ReadSnmprec(kRecording, "r", *objects, error)) << error.Message();
  return objects;
}

// Tests fill this with designated initializers, which must follow the order of the fields; one
// left out keeps its default, a version 2c GET.
struct Request {
  int32_t Version = SnmpVersion::V2c;
  int32_t Type = PduType::GetRequest;
  std::vector<std::string> Oids = {};
  int32_t NonRepeaters = 0;
  int32_t MaxRepetitions = 0;
};

// The answer as lines "OID TAG VALUE", after the error status and index.
std::vector<std::string> Ask(SimulatedDevice& device, const Request& r, uint64_t now = 0,
                             size_t maxSize = 65507, int32_t setTag = 0,
                             const std::string& setValue = "") {
  TSNMPRec request;
  request.Version = r.Version;
  request.Community = "public";
  request.PDUType = r.Type;
  request.ID = 77;
  // A setTag of 0 means no value is being set, so the names go out with Null values. Otherwise the
  // one tag and value are used for all the names in the request.
  for (const std::string& oid : r.Oids)
    request.AddVariable(oid, setTag ? setValue : "", setTag ? setTag : BerTag::Null);
  // A GetBulk PDU carries these two numbers where other PDUs have the error status and index, so
  // they are set for that type alone.
  if (r.Type == PduType::GetBulkRequest) {
    request.NonRepeaters = r.NonRepeaters;
    request.MaxRepetitions = r.MaxRepetitions;
  }
  // Through the wire form, as a network would carry it.
  TSNMPRec received;
  EXPECT_TRUE(received.ParsePacket(request.BuildPacket()));
  TSNMPRec response;
  std::vector<std::string> lines;
  // Silence becomes a line of its own, which a test can tell from an answer with an error status.
  // There is no response to decode in that case.
  if (!device.Answer(received, response, now, maxSize)) return {"no answer"};
  TSNMPRec back;
  EXPECT_TRUE(back.ParsePacket(response.BuildPacket()));
  EXPECT_EQ(back.ID, 77);
  EXPECT_EQ(back.PDUType, PduType::GetResponse);
  lines.push_back("status " + std::to_string(back.ErrorStatus) + " " +
                  std::to_string(back.ErrorIndex));
  SnmpBinding b;
  for (int32_t i = 0; i < back.VariableCount(); ++i) {
    DecodeBinding(back.Variable(i), b);
    // Counters and ticks must be read from the unsigned member: 4294967000 does not fit a signed
    // 32-bit number.
    std::string value =
        b.Value.Kind == ValueKind::OctetString ? b.Value.Bytes
        : b.Value.Kind == ValueKind::Counter64 || b.Value.Kind == ValueKind::Unsigned32
            ? std::to_string(b.Value.Unsigned)
            : std::to_string(b.Value.Signed);
    // Nulls and exceptions carry no value. The tag printed beside the dash tells them apart: 5 is
    // Null, 128 noSuchObject, 129 noSuchInstance and 130 endOfMibView.
    if (b.Value.Kind == ValueKind::Null || b.Value.Kind == ValueKind::Exception) value = "-";
    lines.push_back(OidDotted(b.Oid) + " " + std::to_string(back.Variable(i).ValueTag) + " " +
                    value);
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(Simulator, GetAndNextInBothVersions) {
  // With the uptime held still, sysUpTime keeps its recorded 1000.
  SimulatedDevice device(Recording(), SimVariations{.RunningUptime = false}, 0);
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.9"}}),
            (Lines{"status 0 0", "1.3.6.1.2.1.1.1.0 4 Simulated router", "1.3.6.1.2.1.1.2.0 128 -",
                   "1.3.6.1.2.1.1.9 128 -"}));
  // Both names lie under objects that have other instances in the recording, hence 129; the names
  // above that gave 128 have no recorded object at all.
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.1.1", "1.3.6.1.2.1.2.2.1.1.9"}}),
            (Lines{"status 0 0", "1.3.6.1.2.1.1.1.1 129 -", "1.3.6.1.2.1.2.2.1.1.9 129 -"}));
  // Version 1 has no exceptions. One missing name fails the whole request with noSuchName (2) and
  // its position, and the request's bindings come back with Null values, even for the name that
  // exists.
  EXPECT_EQ(
      Ask(device, {.Version = SnmpVersion::V1, .Oids = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0"}}),
      (Lines{"status 2 2", "1.3.6.1.2.1.1.1.0 5 -", "1.3.6.1.2.1.1.2.0 5 -"}));
  EXPECT_EQ(Ask(device, {.Type = PduType::GetNextRequest,
                         .Oids = {"1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.31.1.1.1.6.1"}}),
            (Lines{"status 0 0", "1.3.6.1.2.1.2.2.1.1.1 2 1", "1.3.6.1.2.1.31.1.1.1.6.1 130 -"}));
  EXPECT_EQ(Ask(device, {.Version = SnmpVersion::V1,
                         .Type = PduType::GetNextRequest,
                         .Oids = {"1.3.6.1.2.1.31.1.1.1.6.1"}}),
            (Lines{"status 2 1", "1.3.6.1.2.1.31.1.1.1.6.1 5 -"}));
  // Version 1 has no Counter64: a GETNEXT passes over it to the end of the
  // recording, a GET finds none.
  EXPECT_EQ(Ask(device, {.Version = SnmpVersion::V1,
                         .Type = PduType::GetNextRequest,
                         .Oids = {"1.3.6.1.2.1.2.2.1.10.2"}}),
            (Lines{"status 2 1", "1.3.6.1.2.1.2.2.1.10.2 5 -"}));
  EXPECT_EQ(Ask(device, {.Version = SnmpVersion::V1, .Oids = {"1.3.6.1.2.1.31.1.1.1.6.1"}}),
            (Lines{"status 2 1", "1.3.6.1.2.1.31.1.1.1.6.1 5 -"}));
  // Version 1 has no GetBulk: nothing is answered.
  EXPECT_EQ(Ask(device, {.Version = SnmpVersion::V1,
                         .Type = PduType::GetBulkRequest,
                         .Oids = {"1.3.6.1"},
                         .MaxRepetitions = 3}),
            (Lines{"no answer"}));
  // Eight requests were made; the unanswered GetBulk is not counted.
  EXPECT_EQ(device.Requests(), 7u);
}

TEST(Simulator, GetBulkRepeatsAndFitsTheSize) {
  SimulatedDevice device(Recording(), SimVariations{.RunningUptime = false}, 0);
  // The first name is a non-repeater and gets one successor. The other two advance together, row
  // by row, each from where it stood in the row before: 1 + 3 * 2 = 7 bindings. The last column
  // runs off the recording in the third row and reports 130.
  EXPECT_EQ(
      Ask(device, {.Type = PduType::GetBulkRequest,
                   .Oids = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.2.2.1.1", "1.3.6.1.2.1.2.2.1.10.1"},
                   .NonRepeaters = 1,
                   .MaxRepetitions = 3}),
      (Lines{"status 0 0", "1.3.6.1.2.1.1.3.0 67 1000", "1.3.6.1.2.1.2.2.1.1.1 2 1",
             "1.3.6.1.2.1.2.2.1.10.2 65 7", "1.3.6.1.2.1.2.2.1.1.2 2 2",
             "1.3.6.1.2.1.31.1.1.1.6.1 70 18446744073709551000",
             "1.3.6.1.2.1.2.2.1.10.1 65 4294967000", "1.3.6.1.2.1.31.1.1.1.6.1 130 -"}));
  // A small maxSize keeps the first bindings that fit.
  const Lines small =
      Ask(device, {.Type = PduType::GetBulkRequest, .Oids = {"1.3"}, .MaxRepetitions = 50}, 0, 120);
  // Must stop the test on failure, since the lines below index the first two entries.
  ASSERT_GE(small.size(), 2u);
  EXPECT_EQ(small[0], "status 0 0");
  // Nine lines would be the status and all eight recorded objects, so fewer shows that the answer
  // was cut, and still with status 0.
  EXPECT_LT(small.size(), 9u);
  EXPECT_EQ(small[1], "1.3.6.1.2.1.1.1.0 4 Simulated router");
  // A GET that cannot fit is tooBig, with no bindings in version 2c.
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.4.0"}}, 0, 60),
            (Lines{"status 1 0"}));
}

TEST(Simulator, SetKeepsTheValueOrRefusesIt) {
  SimVariations variations;
  variations.ReadOnly.insert({1, 3, 6, 1, 2, 1, 1, 1, 0});
  SimulatedDevice device(Recording(), variations, 0);
  const Request set{.Type = PduType::SetRequest, .Oids = {"1.3.6.1.2.1.1.4.0"}};
  EXPECT_EQ(Ask(device, set, 0, 65507, BerTag::OctetString, "noc@example"),
            (Lines{"status 0 0", "1.3.6.1.2.1.1.4.0 4 noc@example"}));
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.4.0"}}),
            (Lines{"status 0 0", "1.3.6.1.2.1.1.4.0 4 noc@example"}));
  // Wrong type, read-only, unknown: refused, nothing changed.
  EXPECT_EQ(Ask(device, set, 0, 65507, BerTag::Integer, "5")[0], "status 7 1");
  // The same wrong type is wrongType (7) in version 2c, but version 1 lacks that code and gets
  // badValue (3).
  EXPECT_EQ(
      Ask(device,
          {.Version = SnmpVersion::V1, .Type = PduType::SetRequest, .Oids = {"1.3.6.1.2.1.1.4.0"}},
          0, 65507, BerTag::Integer, "5")[0],
      "status 3 1");
  EXPECT_EQ(Ask(device, {.Type = PduType::SetRequest, .Oids = {"1.3.6.1.2.1.1.1.0"}}, 0, 65507,
                BerTag::OctetString, "x")[0],
            "status 17 1");
  // The first binding is valid and the second unknown. The read that follows still finds the old
  // value, so a SET is applied wholly or not at all.
  EXPECT_EQ(Ask(device,
                {.Type = PduType::SetRequest, .Oids = {"1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.99.0"}},
                0, 65507, BerTag::OctetString, "y")[0],
            "status 11 2");
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.4.0"}})[1], "1.3.6.1.2.1.1.4.0 4 noc@example");
  // Of five SET requests only the accepted one counts.
  EXPECT_EQ(device.Sets(), 1u);
}

TEST(Simulator, VariationsOfALiveOrFaultyDevice) {
  SimVariations variations;
  variations.CounterRate = 100;
  // The status is tied to the name asked for: a GET of this name fails with it. The GETNEXT at the
  // end of this test still returns the value of 1.3.6.1.2.1.1.1.0, although that name has a status
  // too.
  variations.ErrorStatus[{1, 3, 6, 1, 2, 1, 1, 4, 0}] = 5;
  variations.ErrorStatus[{1, 3, 6, 1, 2, 1, 1, 1, 0}] = 1;
  variations.OutOfOrder.insert({1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2});
  // Built at 1000 ms and asked at 11000, so 10 s at a rate of 100 add 1000. Counter32 wraps at
  // 2^32: 4294967000 + 1000 - 4294967296 = 704. Counter64 wraps at 2^64, which leaves 384.
  SimulatedDevice device(Recording(), variations, 1000);
  // 10 s later: uptime +1000 ticks, counters +1000 and wrapped as their type.
  EXPECT_EQ(Ask(device,
                {.Oids = {"1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.2.2.1.10.1", "1.3.6.1.2.1.2.2.1.10.2",
                          "1.3.6.1.2.1.31.1.1.1.6.1"}},
                11000),
            (Lines{"status 0 0", "1.3.6.1.2.1.1.3.0 67 2000", "1.3.6.1.2.1.2.2.1.10.1 65 704",
                   "1.3.6.1.2.1.2.2.1.10.2 65 1007", "1.3.6.1.2.1.31.1.1.1.6.1 70 384"}));
  // The error index names the second binding, and the first loses its value as well.
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.4.0"}}),
            (Lines{"status 5 2", "1.3.6.1.2.1.1.3.0 5 -", "1.3.6.1.2.1.1.4.0 5 -"}));
  // tooBig: no bindings in version 2c, the request's in version 1.
  EXPECT_EQ(Ask(device, {.Oids = {"1.3.6.1.2.1.1.1.0"}}), (Lines{"status 1 0"}));
  EXPECT_EQ(Ask(device, {.Version = SnmpVersion::V1, .Oids = {"1.3.6.1.2.1.1.1.0"}}),
            (Lines{"status 1 0", "1.3.6.1.2.1.1.1.0 5 -"}));
  // The walk goes back to the start after ifIndex.2.
  EXPECT_EQ(Ask(device, {.Type = PduType::GetNextRequest, .Oids = {"1.3.6.1.2.1.2.2.1.1.2"}})[1],
            "1.3.6.1.2.1.1.1.0 4 Simulated router");
}

}  // namespace
}  // namespace kelvast
