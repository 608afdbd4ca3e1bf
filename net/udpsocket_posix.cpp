// TUDPSocket on POSIX sockets.
#include "net/udpsocket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/udpbatch.h"

namespace kelvast {

namespace {

static_assert(sizeof(TSockAddrBytes) >= sizeof(sockaddr_storage));

sockaddr_storage& S(TSockAddrBytes& a) {
  return *reinterpret_cast<sockaddr_storage*>(a.Bytes);
}
// Takes the oldest report off the socket's error queue; its error number, or 0
// when the queue is empty.
int TakeQueuedError(intptr_t socket) {
  const int fd = static_cast<int>(socket);
  char control[512];
  char data[1];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
        (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
      sock_extended_err err;
      std::memcpy(&err, CMSG_DATA(c), sizeof err);
      return static_cast<int>(err.ee_errno);
    }
  }
  return EIO;
}

// The system's error for a failed send or receive, mapped to the socket's codes:
// a refused or unreachable peer reported for an earlier send is ConnReset.
int ReceiveError(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return SockError::ConnReset;
    default:
      return err;
  }
}

}  // namespace

TUDPSocket::TUDPSocket() = default;

TUDPSocket::~TUDPSocket() {
  if (FSocket >= 0) close(static_cast<int>(FSocket));
}

bool TUDPSocket::MakeSocket(int family) {
  FSocket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (FSocket < 0) {
    FLastError = errno;
    return false;
  }
  FFamily = family;
  FBound = false;
  FConnected = false;
  FHasLocalPort = false;
  FMayHoldErrors = false;
  // Have ICMP errors for earlier sends reported also while the socket is not
  // connected, so that a refused port ends a wait for any sender too.
  const int on = 1;
  if (family == AF_INET)
    setsockopt(FSocket, SOL_IP, IP_RECVERR, &on, sizeof on);
  else
    setsockopt(FSocket, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
  return true;
}

void TUDPSocket::Bind(const std::string& ip, const std::string& port) {
  FLastError = 0;
  if (FSocket < 0 && ip == "0.0.0.0") return;
  // A socket that already has its local port keeps it: binding again could only
  // fail, so it is not tried.
  if (FSocket >= 0 && FHasLocalPort) return;
  TSockAddrBytes local;
  uint32_t len = 0;
  FLastError = Resolve(ip, port, true, local, len);
  if (FLastError != 0) return;
  if (FSocket < 0 && !MakeSocket(S(local).ss_family)) return;
  // On a socket that is already bound this fails and the socket keeps its port.
  if (bind(FSocket, reinterpret_cast<const sockaddr*>(&S(local)), len) != 0) {
    FLastError = errno;
  } else {
    FBound = true;
    FHasLocalPort = true;
  }
}

void TUDPSocket::Connect(const std::string& host, const std::string& port) {
  FLastError = 0;
  FRemoteValid = false;
  FLastError = Resolve(host, port, false, FRemote, FRemoteLen);
  if (FLastError != 0) return;
  FRemoteValid = true;
  S(FTarget) = S(FRemote);
  // A socket that connect made for the other address family is made afresh; one
  // bound to a particular interface keeps its family, and the send then fails.
  if (FSocket >= 0 && FFamily != S(FRemote).ss_family && !FBound) {
    close(static_cast<int>(FSocket));
    FSocket = -1;
  }
  if (FSocket < 0 && !MakeSocket(S(FRemote).ss_family)) return;
  if (ConnectFilter) {
    // Already aimed at this target (the usual case for a requester that is
    // reused): the association stands, and the kernel still filters senders.
    if (FConnected && SameSocketAddress(FRemote.Bytes, FAssociated.Bytes)) {
      DropStaleErrors();
      return;
    }
    if (connect(FSocket, reinterpret_cast<const sockaddr*>(&S(FRemote)), FRemoteLen) != 0) {
      FLastError = errno;
      sockaddr unspec{};
      unspec.sa_family = AF_UNSPEC;
      connect(FSocket, &unspec, sizeof unspec);
      FConnected = false;
      return;
    }
    FConnected = true;
    FHasLocalPort = true;
    S(FAssociated) = S(FRemote);
  } else if (FConnected) {
    // Dissolve the earlier association so that every sender reaches the socket.
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    connect(FSocket, &unspec, sizeof unspec);
    FConnected = false;
  }
  DropStaleErrors();
}

void TUDPSocket::DropStaleErrors() {
  // Errors reported for earlier exchanges do not belong to this one. After a
  // receive that got a datagram none was pending, so there is nothing to clear.
  if (!FMayHoldErrors) return;
  int pending = 0;
  socklen_t pendingLen = sizeof pending;
  getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &pending, &pendingLen);
  while (TakeQueuedError(FSocket) != 0) {
  }
  FMayHoldErrors = false;
}

void TUDPSocket::SendString(const std::string& data) {
  FLastError = 0;
  if (!FRemoteValid) {
    FLastError = SockError::HostNotFound;
    return;
  }
  if (FSocket < 0) {
    FLastError = EBADF;
    return;
  }
  ssize_t sent;
  if (FConnected)
    sent = send(FSocket, data.data(), data.size(), 0);
  else
    sent = sendto(FSocket, data.data(), data.size(), 0,
                  reinterpret_cast<const sockaddr*>(&S(FRemote)), FRemoteLen);
  FHasLocalPort = true;
  FMayHoldErrors = true;
  if (sent < 0)
    FLastError = errno;
  else if (static_cast<size_t>(sent) != data.size())
    FLastError = EMSGSIZE;
}

std::string TUDPSocket::RecvPacket(int32_t timeoutMs) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = EBADF;
    return {};
  }
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs < 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  // One receive buffer for the socket's life: a datagram is copied out at its
  // own size, and the 64 KiB are not cleared for every receive.
  if (FReceiveBuffer.empty()) FReceiveBuffer.resize(65536);
  for (;;) {
    int wait = -1;
    if (!forever) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd pfd{static_cast<int>(FSocket), POLLIN, 0};
    const int ready = poll(&pfd, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      return {};
    }
    if (ready == 0) {
      FLastError = SockError::Timeout;
      return {};
    }
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = recvfrom(FSocket, FReceiveBuffer.data(), FReceiveBuffer.size(),
                                 MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
        // An error report without a pending error, or a datagram gone again.
        if (TakeQueuedError(FSocket) == 0) continue;
        FLastError = SockError::ConnReset;
        return {};
      }
      while (TakeQueuedError(FSocket) != 0) {
      }
      FLastError = ReceiveError(err);
      return {};
    }
    // A datagram that was queued before the socket was connected to the target
    // can still come from elsewhere: the filter drops it and waits on.
    if (FConnected && !SameSocketAddress(&from, FTarget.Bytes)) continue;
    S(FRemote) = from;
    FRemoteLen = fromLen;
    FRemoteValid = true;
    FMayHoldErrors = false;
    return std::string(FReceiveBuffer.data(), static_cast<size_t>(got));
  }
}

std::string SocketErrorText(int error) {
  switch (error) {
    case SockError::Timeout:
      return "Connection timed out";
    case SockError::ConnReset:
      return "Connection reset by peer";
    case SockError::HostNotFound:
      return "Host not found";
    default:
      return std::strerror(error);
  }
}

}  // namespace kelvast
