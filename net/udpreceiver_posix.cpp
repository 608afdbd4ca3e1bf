// TUDPReceiver on POSIX sockets.
#include "net/udpreceiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvast {

namespace {

// The largest datagram UDP can carry.
constexpr size_t kMaxDatagram = 65536;

const sockaddr* AsSockaddr(const TUDPPeer& peer) {
  return reinterpret_cast<const sockaddr*>(peer.Address);
}

}  // namespace

static_assert(sizeof(TUDPPeer::Address) >= sizeof(sockaddr_storage));

TUDPReceiver::TUDPReceiver() = default;

TUDPReceiver::~TUDPReceiver() {
  if (FSocket >= 0) close(static_cast<int>(FSocket));
}

bool TUDPReceiver::Bind(const std::string& address, const std::string& port) {
  FLastError = 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  const int rc =
      getaddrinfo(address.empty() ? nullptr : address.c_str(), port.c_str(), &hints, &list);
  if (rc != 0 || list == nullptr) {
    FLastError = rc == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
    return false;
  }
  const addrinfo* chosen = list;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next)
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
  if (FSocket >= 0) close(static_cast<int>(FSocket));
  FSocket = socket(chosen->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (FSocket < 0) {
    FLastError = errno;
    freeaddrinfo(list);
    return false;
  }
  if (chosen->ai_family == AF_INET6) {
    const int on = 1;
    setsockopt(FSocket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  const bool bound = bind(FSocket, chosen->ai_addr, chosen->ai_addrlen) == 0;
  if (!bound) {
    FLastError = errno;
    close(static_cast<int>(FSocket));
    FSocket = -1;
  }
  freeaddrinfo(list);
  return bound;
}

int TUDPReceiver::SetReceiveBuffer(int bytes) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = EBADF;
    return 0;
  }
  // The forcing form passes the system's limit for a privileged process; for
  // others the plain form gives what the limit allows.
  if (setsockopt(FSocket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int granted = 0;
  socklen_t len = sizeof granted;
  if (getsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) {
    FLastError = errno;
    return 0;
  }
  return granted;
}

TUDPReceiver::Wait TUDPReceiver::Receive(std::string& data, TUDPPeer& from, int32_t timeoutMs) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = EBADF;
    return Wait::Failed;
  }
  if (FBuffer.empty()) FBuffer.resize(kMaxDatagram);
  for (;;) {
    // A datagram already queued is taken at once; the wait comes only when the
    // queue is empty, so a busy receiver makes one system call per datagram.
    socklen_t len = sizeof from.Address;
    const ssize_t got = recvfrom(FSocket, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(from.Address), &len);
    if (got >= 0) {
      from.Length = len;
      data.assign(FBuffer.data(), static_cast<size_t>(got));
      return Wait::Datagram;
    }
    const int err = errno;
    if (err == EINTR) {
      data.clear();
      return Wait::Interrupted;
    }
    // Errors the system reports for answers sent earlier (an ICMP unreachable
    // from a sender that went away) belong to no datagram: they are passed over.
    if (err != EAGAIN && err != EWOULDBLOCK && err != ECONNREFUSED && err != EHOSTUNREACH &&
        err != ENETUNREACH) {
      FLastError = err;
      data.clear();
      return Wait::Failed;
    }
    pollfd pfd{static_cast<int>(FSocket), POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs);
    if (ready < 0) {
      data.clear();
      if (errno == EINTR) return Wait::Interrupted;
      FLastError = errno;
      return Wait::Failed;
    }
    if (ready == 0) {
      data.clear();
      return Wait::Timeout;
    }
  }
}

bool TUDPReceiver::SendTo(const std::string& data, const TUDPPeer& to) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = EBADF;
    return false;
  }
  const ssize_t sent = sendto(FSocket, data.data(), data.size(), 0, AsSockaddr(to), to.Length);
  if (sent < 0) {
    FLastError = errno;
    return false;
  }
  return true;
}

}  // namespace kelvast
