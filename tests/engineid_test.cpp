// Engine IDs read by RFC 3411's format.
#include <gtest/gtest.h>

#include <string>

#include "tools/engineid.h"

namespace kelvast {
namespace {

// Takes ints so that octets from 0x80 up need no cast in a braced list, and appends them one by
// one, so zero octets stay in the string.
std::string Bytes(std::initializer_list<int> octets) {
  std::string out;
  for (int o : octets) out += static_cast<char>(o);
  return out;
}

// Runs ReadEngineId over a table. The first four octets hold the enterprise number, with the top
// bit set in RFC 3411's form: 80 00 1F 88 gives 0x1F88 = 8072. The fifth octet picks the format of
// the rest.
TEST(EngineId, FormsOfRfc3411AndOlderOnes) {
  struct Case {
    std::string Id;
    // Speaks of the length alone: 4 and 33 octets fail, while an IPv4 form with just two address
    // octets passes.
    bool Valid;
    uint32_t Enterprise;
    const char* Name;
    const char* Description;
  };
  const Case cases[] = {
      {Bytes({0x80, 0, 0, 9, 1, 192, 0, 2, 1}), true, 9, "Cisco", "IPv4 address 192.0.2.1"},
      {Bytes({0x80, 0, 0x0A, 0x4C, 2, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       true, 2636, "Juniper Networks", "IPv6 address 2001:db8:0:0:0:0:0:1"},
      {Bytes({0x80, 0, 0x1F, 0x88, 3, 0x00, 0x50, 0x56, 0x8a, 0x0b, 0x0c}), true, 8072, "net-snmp",
       "MAC address 00:50:56:8a:0b:0c"},
      {Bytes({0x80, 0, 0x4F, 0xB8, 4}) + "router-7", true, 20408, "pysnmp (SNMP Laboratories)",
       "text \"router-7\""},
      {Bytes(
           {0x80, 0, 0x1F, 0x88, 0x80, 0x3c, 0x7b, 0x51, 0x4e, 0x17, 0x6d, 0x9a, 0x63, 0, 0, 0, 0}),
       true, 8072, "net-snmp", "net-snmp's random form"},
      {Bytes({0x80, 0x00, 0xFF, 0xFF, 5, 1, 2, 3}), true, 65535, "", "octets 01 02 03"},
      {Bytes({0x80, 0, 0, 9, 200, 1, 2}), true, 9, "Cisco", "the enterprise's own format 200"},
      {Bytes({0x80, 0, 0, 9, 1, 192, 0}), true, 9, "Cisco", "IPv4 address of a wrong length"},
      {Bytes({0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8}), true, 9, "Cisco", "the older form of RFC 1910"},
      {"agentEngine", true, 0, "", "plain text \"agentEngine\""},
      {Bytes({0x80, 0, 0, 9}), false, 9, "Cisco", "cut short"},
      {"", false, 0, "", "empty"},
      {std::string(33, 'a'), false, 0, "", "plain text"},
  };
  for (const Case& c : cases) {
    const EngineIdReading r = ReadEngineId(c.Id);
    EXPECT_EQ(r.ValidLength, c.Valid) << c.Description;
    EXPECT_EQ(r.Enterprise, c.Enterprise) << c.Description;
    EXPECT_EQ(r.EnterpriseName, c.Name) << c.Description;
    // rfind from position 0 finds a match just at the start, so the table may give the beginning
    // of a longer description.
    EXPECT_EQ(r.Description.rfind(c.Description, 0), 0u) << r.Description;
  }
}

}  // namespace
}  // namespace kelvast
