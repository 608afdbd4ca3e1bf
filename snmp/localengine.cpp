// Our own engine ID, boots and time.
#include "snmp/localengine.h"

#include <chrono>

#include "net/digest.h"
#include "net/host.h"
#include "snmp/usm.h"

namespace kelvast {

namespace {

// The enterprise number in the engine ID. The project has no Private Enterprise
// Number of its own, so the field stays 0; the high bit marks the RFC 3411 form.
constexpr char kEnterprise[4] = {'\x80', '\x00', '\x00', '\x00'};
constexpr char kFormatIPv4 = '\x01';
constexpr char kFormatIPv6 = '\x02';
constexpr char kFormatOctets = '\x05';
// Octets taken from the digest of the host's identity.
constexpr size_t kHostOctets = 8;
// 2024-01-01T00:00:00Z in seconds since the Unix epoch.
constexpr int64_t kTimeOrigin = 1704067200;

}  // namespace

std::string DefaultEngineID() {
  std::string identity = HostIdentity();
  if (identity.empty()) identity = "kelvast-snmp";
  return std::string(kEnterprise, sizeof kEnterprise) + kFormatOctets +
         SHA1Digest(identity).substr(0, kHostOctets);
}

std::string AddressEngineID(const TUDPAddress& address) {
  const std::string octets = address.Octets();
  if (octets.empty()) return DefaultEngineID();
  const char format = address.Family() == 4 ? kFormatIPv4 : kFormatIPv6;
  return std::string(kEnterprise, sizeof kEnterprise) + format + octets;
}

int32_t LocalEngineTime() {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t seconds = now - kTimeOrigin;
  if (seconds < 0) return 0;
  if (seconds > 2147483647) return 2147483647;
  return static_cast<int32_t>(seconds);
}

bool ValidEngineID(const std::string& id) {
  return id.size() >= Usm::MinEngineIDLength && id.size() <= Usm::MaxEngineIDLength;
}

}  // namespace kelvast
