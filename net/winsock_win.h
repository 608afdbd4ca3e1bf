// Winsock 2 for the Windows sources of net/: started once at program start and
// stopped at exit.
#pragma once

#include <winsock2.h>

#include <cstdint>

namespace kelvast {

// True when the socket library started. Every Windows source that uses sockets
// calls it, which also links the object that starts and stops the library.
bool WinsockStarted();

// A socket handle as the library's classes hold it (intptr_t, -1 when none).
inline SOCKET WinSocket(intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

}  // namespace kelvast
