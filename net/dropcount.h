// The system's running count of datagrams it dropped for a full receive
// buffer (told with each datagram received, where the system counts them),
// turned into a total.
#pragma once

#include <cstdint>

namespace kelvast {

struct TDropCount {
  uint64_t Total = 0;
  uint32_t Last = 0;
  bool Known = false;

  // Takes the count told with a datagram.
  void Seen(uint32_t counter) {
    Total += Known ? counter - Last : counter;  // the counter wraps at 32 bits
    Last = counter;
    Known = true;
  }
};

}  // namespace kelvast
