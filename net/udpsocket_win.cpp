// TUDPSocket on Winsock 2. Windows reports an ICMP "port unreachable" for an
// earlier send as WSAECONNRESET (10054) on the next receive, connected or not,
// and Winsock's error codes are what LastError gives.
#include "net/udpsocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

#include "net/udpbatch.h"
#include "net/winsock_win.h"

namespace kelvast {

namespace {

static_assert(sizeof(TSockAddrBytes) >= sizeof(sockaddr_storage));

sockaddr_storage& S(TSockAddrBytes& a) {
  return *reinterpret_cast<sockaddr_storage*>(a.Bytes);
}
// Dissolves a datagram socket's association: connect to the null address.
void Disconnect(SOCKET s, int family) {
  sockaddr_storage none{};
  none.ss_family = static_cast<ADDRESS_FAMILY>(family);
  connect(s, reinterpret_cast<const sockaddr*>(&none),
          family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

}  // namespace

TUDPSocket::TUDPSocket() = default;

TUDPSocket::~TUDPSocket() {
  if (FSocket >= 0) closesocket(WinSocket(FSocket));
}

bool TUDPSocket::MakeSocket(int family) {
  if (!WinsockStarted()) {
    FLastError = WSANOTINITIALISED;
    return false;
  }
  const SOCKET s = socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    FLastError = WSAGetLastError();
    return false;
  }
  // Sockets are not inherited by programs started from this one.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  FSocket = static_cast<intptr_t>(s);
  FFamily = family;
  FBound = false;
  FConnected = false;
  FHasLocalPort = false;
  FMayHoldErrors = false;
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
  if (bind(WinSocket(FSocket), reinterpret_cast<const sockaddr*>(&S(local)),
           static_cast<int>(len)) != 0) {
    FLastError = WSAGetLastError();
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
    closesocket(WinSocket(FSocket));
    FSocket = -1;
  }
  if (FSocket < 0 && !MakeSocket(S(FRemote).ss_family)) return;
  if (ConnectFilter) {
    // Already aimed at this target: the association stands.
    if (FConnected && SameSocketAddress(FRemote.Bytes, FAssociated.Bytes)) {
      DropStaleErrors();
      return;
    }
    if (connect(WinSocket(FSocket), reinterpret_cast<const sockaddr*>(&S(FRemote)),
                static_cast<int>(FRemoteLen)) != 0) {
      FLastError = WSAGetLastError();
      Disconnect(WinSocket(FSocket), FFamily);
      FConnected = false;
      return;
    }
    FConnected = true;
    FHasLocalPort = true;
    S(FAssociated) = S(FRemote);
  } else if (FConnected) {
    // Dissolve the earlier association so that every sender reaches the socket.
    Disconnect(WinSocket(FSocket), FFamily);
    FConnected = false;
  }
  DropStaleErrors();
}

void TUDPSocket::DropStaleErrors() {
  // Errors reported for earlier exchanges do not belong to this one. Winsock
  // hands such an error to the next receive: peek while one is pending, which
  // takes the error and leaves any datagram in place.
  if (!FMayHoldErrors) return;
  for (;;) {
    WSAPOLLFD pfd{WinSocket(FSocket), POLLRDNORM, 0};
    if (WSAPoll(&pfd, 1, 0) <= 0) break;
    char probe[1];
    if (recv(WinSocket(FSocket), probe, sizeof probe, MSG_PEEK) != SOCKET_ERROR) break;
    if (WSAGetLastError() != WSAECONNRESET) break;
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
    FLastError = WSAENOTSOCK;
    return;
  }
  if (data.size() > 65535) {
    FLastError = WSAEMSGSIZE;
    return;
  }
  const int size = static_cast<int>(data.size());
  int sent;
  if (FConnected)
    sent = send(WinSocket(FSocket), data.data(), size, 0);
  else
    sent = sendto(WinSocket(FSocket), data.data(), size, 0,
                  reinterpret_cast<const sockaddr*>(&S(FRemote)), static_cast<int>(FRemoteLen));
  FHasLocalPort = true;
  FMayHoldErrors = true;
  if (sent == SOCKET_ERROR)
    FLastError = WSAGetLastError();
  else if (sent != size)
    FLastError = WSAEMSGSIZE;
}

std::string TUDPSocket::RecvPacket(int32_t timeoutMs) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = WSAENOTSOCK;
    return {};
  }
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs < 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  if (FReceiveBuffer.empty()) FReceiveBuffer.resize(65536);
  for (;;) {
    int wait = -1;
    if (!forever) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    WSAPOLLFD pfd{WinSocket(FSocket), POLLRDNORM, 0};
    const int ready = WSAPoll(&pfd, 1, wait);
    if (ready == SOCKET_ERROR) {
      FLastError = WSAGetLastError();
      return {};
    }
    if (ready == 0) {
      FLastError = SockError::Timeout;
      return {};
    }
    sockaddr_storage from{};
    int fromLen = sizeof from;
    const int got =
        recvfrom(WinSocket(FSocket), FReceiveBuffer.data(), static_cast<int>(FReceiveBuffer.size()),
                 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got == SOCKET_ERROR) {
      const int err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
      FMayHoldErrors = false;
      FLastError = err;  // WSAECONNRESET for a refused port: SockError::ConnReset
      return {};
    }
    // A datagram that was queued before the socket was connected to the target
    // can still come from elsewhere: the filter drops it and waits on.
    if (FConnected && !SameSocketAddress(&from, FTarget.Bytes)) continue;
    S(FRemote) = from;
    FRemoteLen = static_cast<uint32_t>(fromLen);
    FRemoteValid = true;
    FMayHoldErrors = false;
    return std::string(FReceiveBuffer.data(), static_cast<size_t>(got));
  }
}

std::string SocketErrorText(int error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (n != 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) LocalFree(text);
  // The system's texts end with a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

}  // namespace kelvast
