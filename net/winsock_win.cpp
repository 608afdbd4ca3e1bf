// Starts Winsock 2 before main and stops it after main returns (or exit is
// called), as every program that uses sockets on Windows must.
#include "net/winsock_win.h"

#include <winsock2.h>

namespace kelvast {

namespace {

class TWinsock {
 public:
  TWinsock() {
    WSADATA data;
    FStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~TWinsock() {
    if (FStarted) WSACleanup();
  }
  TWinsock(const TWinsock&) = delete;
  TWinsock& operator=(const TWinsock&) = delete;
  bool Started() const { return FStarted; }

 private:
  bool FStarted = false;
};

const TWinsock Winsock;

}  // namespace

bool WinsockStarted() {
  return Winsock.Started();
}

}  // namespace kelvast
