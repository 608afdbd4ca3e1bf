// Winsock 2 for the Windows sources of net/: started once at program start and
// stopped at exit.
#pragma once

namespace kelvast {

// True when the socket library started. Every Windows source that uses sockets
// calls it, which also links the object that starts and stops the library.
bool WinsockStarted();

}  // namespace kelvast
