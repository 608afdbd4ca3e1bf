// The error codes the library's sockets give, and their text.
#pragma once

#include <string>

namespace kelvast {

// Error codes kept by the sockets besides the system's own error numbers (errno
// values; on Windows, Winsock's codes, these four among them).
namespace SockError {
constexpr int NoSocket = 10038;      // the operation needs a system socket that is not made
constexpr int Timeout = 10060;       // the wait for a datagram ran out
constexpr int ConnReset = 10054;     // readable without a datagram: an error for the earlier send
constexpr int HostNotFound = 11001;  // a host or address that does not resolve
}  // namespace SockError

// What an error code means to the code that called, the same on every platform.
enum class TSocketFault {
  None,          // 0: no error
  WouldBlock,    // nothing to read, or no room to send: wait and try again
  Interrupted,   // a signal ended the call
  Refused,       // a port unreachable reported by the network (nothing listens there)
  Unreachable,   // no route, or the host or network is unreachable
  Denied,        // not permitted (a firewall, broadcast without leave, a privileged port)
  AddressInUse,  // another socket has the local address and port
  Other
};
TSocketFault SocketFault(int error);

// The system's text for an error code of the sockets (strerror, or FormatMessage
// on Windows), for messages to the user.
std::string SocketErrorText(int error);

}  // namespace kelvast
