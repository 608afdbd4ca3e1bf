// The requester's datagram socket and its base class, on the system calls of
// socketops.h (POSIX sockets, or Winsock 2 on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/socketerror.h"
#include "net/udpaddress.h"

namespace kelvast {

// One UDP socket. Failures are never raised: every operation sets LastError(),
// which is 0 after success.
class TUDPSocket {
 public:
  TUDPSocket();
  ~TUDPSocket();
  TUDPSocket(const TUDPSocket&) = delete;
  TUDPSocket& operator=(const TUDPSocket&) = delete;

  // Binds to a local address and port ("0" lets the system choose). With no
  // system socket yet and ip "0.0.0.0", does nothing: connect makes the socket.
  void Bind(const std::string& ip, const std::string& port);
  // Sets the remote address (host names resolve with IPv4 preferred). Makes the
  // system socket if there is none. When the host does not resolve, the next send
  // fails. With ConnectFilter true the system socket is connected, so the kernel
  // drops datagrams from any other sender and reports ICMP errors for the send.
  void Connect(const std::string& host, const std::string& port);
  // Sends the whole string as one datagram to the remote address.
  void SendString(const std::string& data);
  // Waits up to timeoutMs (-1: no limit) for one datagram and returns it (at most
  // 65536 bytes); its sender becomes the remote address. Empty on failure.
  std::string RecvPacket(int32_t timeoutMs);
  // Remote address as numeric text, and its port.
  std::string GetRemoteSinIP() const;
  int GetRemoteSinPort() const;
  // The local port of the system socket, 0 when none is made.
  int GetLocalSinPort() const;
  int LastError() const { return FLastError; }

  // True (the default) to accept datagrams only from the remote address set by Connect.
  bool ConnectFilter = true;

 private:
  // Makes the system socket for an address family (4 or 6); false (and
  // LastError set) on failure.
  bool MakeSocket(int family);
  // Clears errors that the system reported for earlier sends.
  void DropStaleErrors();

  intptr_t FSocket = -1;  // the system's socket handle, -1 when none is made
  int FFamily = 0;
  int FLastError = 0;
  bool FBound = false;          // bound to a local address by Bind
  bool FConnected = false;      // connected to FTarget, so the kernel filters senders
  TUDPAddress FRemote;          // where sends go; after a receive, the sender
  TUDPAddress FTarget;          // the address set by the last Connect
  TUDPAddress FAssociated;      // the address the socket is connected to
  bool FHasLocalPort = false;   // bound, connected or used: the system chose a port
  bool FMayHoldErrors = false;  // sent since the last datagram was received
  std::vector<char> FReceiveBuffer;
};

// Base of network clients: where to talk to and how long to wait.
class TNetClient {
 public:
  TNetClient() = default;
  virtual ~TNetClient() = default;

  std::string TargetHost = "127.0.0.1";
  std::string TargetPort = "0";
  std::string IPInterface = "0.0.0.0";
  int32_t Timeout = 5000;
  std::string UserName;
  std::string Password;
};

}  // namespace kelvast
