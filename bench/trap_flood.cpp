// A sender of version-2c traps for the receiver benchmark: sends COUNT copies of
// one trap (sysUpTime.0, snmpTrapOID.0 and one string binding) to HOST PORT as
// fast as it can (RATE 0) or at RATE traps a second, and prints the rate it
// reached.
//   trap_flood HOST PORT COUNT RATE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: trap_flood HOST PORT COUNT RATE\n");
    return 2;
  }
  const long count = std::atol(argv[3]);
  const double rate = std::atof(argv[4]);

  TSNMPRec rec;
  rec.Version = SnmpVersion::V2c;
  rec.Community = "meadow";
  rec.PDUType = PduType::V2Trap;
  rec.AddVariable("1.3.6.1.2.1.1.3.0", "12345", BerTag::TimeTicks);
  rec.AddVariable("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.1", BerTag::ObjectId);
  rec.AddVariable("1.3.6.1.2.1.1.5.0", "bench-sender", BerTag::OctetString);
  const std::string trap = rec.BuildPacket();

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) return 2;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (rate > 0) {
      // Trap i is due i / rate seconds after the start.
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(i) / rate));
      while (Clock::now() < due) {
        const auto left = due - Clock::now();
        if (left > std::chrono::microseconds(200)) std::this_thread::sleep_for(left / 2);
      }
    }
    while (send(fd, trap.data(), trap.size(), 0) < 0) {
      // A full send queue (the receiver's loss is what is measured, not ours).
      std::this_thread::yield();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%ld %.0f\n", count, seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
  close(fd);
  return 0;
}
