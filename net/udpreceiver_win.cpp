// TUDPReceiver on Winsock 2.
#include "net/udpreceiver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "net/winsock_win.h"

namespace kelvast {

namespace {

// The largest datagram UDP can carry.
constexpr size_t kMaxDatagram = 65536;

const sockaddr* AsSockaddr(const TUDPPeer& peer) {
  return reinterpret_cast<const sockaddr*>(peer.Address);
}

}  // namespace

// Receive lets recvfrom write the sender's address straight into this array, so it must have room
// for either family.
static_assert(sizeof(TUDPPeer::Address) >= sizeof(sockaddr_storage));

TUDPReceiver::TUDPReceiver() = default;

TUDPReceiver::~TUDPReceiver() {
  if (FSocket >= 0) closesocket(WinSocket(FSocket));
}

// The name is resolved before the former socket is closed, so a failed lookup leaves an earlier
// binding working. A failure after that point leaves no socket, with FSocket at -1.
bool TUDPReceiver::Bind(const std::string& address, const std::string& port) {
  FLastError = 0;
  // Must come first: getaddrinfo and socket both fail until Winsock is started.
  if (!WinsockStarted()) {
    FLastError = WSANOTINITIALISED;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  // An empty address becomes a null host, which together with AI_PASSIVE resolves to the wildcard
  // address.
  const int rc =
      getaddrinfo(address.empty() ? nullptr : address.c_str(), port.c_str(), &hints, &list);
  if (rc != 0 || list == nullptr) {
    // On Windows getaddrinfo returns Winsock error codes directly, so rc can be stored as it is.
    FLastError = rc != 0 ? rc : WSAEADDRNOTAVAIL;
    return false;
  }
  const addrinfo* chosen = list;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next)
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
  if (FSocket >= 0) closesocket(WinSocket(FSocket));
  const SOCKET s = socket(chosen->ai_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    FLastError = WSAGetLastError();
    FSocket = -1;
    freeaddrinfo(list);
    return false;
  }
  // A child process that inherited the handle would keep the port in use after this socket is
  // closed.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  FSocket = static_cast<intptr_t>(s);
  // This option has to be set before bind to take effect.
  if (chosen->ai_family == AF_INET6) {
    const DWORD on = 1;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
  }
  // An answer to a sender that went away must not make the next receive fail
  // with WSAECONNRESET: have Windows keep ICMP unreachables to itself.
  BOOL reportReset = FALSE;
  // WSAIoctl requires a place for the byte count when the call is not overlapped, though the count
  // is of no interest here.
  DWORD unused = 0;
  WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12), &reportReset, sizeof reportReset, nullptr, 0, &unused,
           nullptr, nullptr);
  const bool bound = bind(s, chosen->ai_addr, static_cast<int>(chosen->ai_addrlen)) == 0;
  if (!bound) {
    // Read before closesocket, which may replace the thread's last error.
    FLastError = WSAGetLastError();
    closesocket(s);
    FSocket = -1;
  }
  freeaddrinfo(list);
  return bound;
}

int TUDPReceiver::SetReceiveBuffer(int bytes) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = WSAENOTSOCK;
    return 0;
  }
  // The result is not examined, because the size read back below is what the caller gets.
  setsockopt(WinSocket(FSocket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
             sizeof bytes);
  int granted = 0;
  int len = sizeof granted;
  if (getsockopt(WinSocket(FSocket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted),
                 &len) != 0) {
    FLastError = WSAGetLastError();
    return 0;
  }
  return granted;
}

// This socket is in blocking mode, so the wait must come before recvfrom or timeoutMs would have
// no effect. After a passed-over error the loop waits again with the full timeoutMs. Once waiting
// has begun, any result but Datagram leaves data empty.
TUDPReceiver::Wait TUDPReceiver::Receive(std::string& data, TUDPPeer& from, int32_t timeoutMs) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = WSAENOTSOCK;
    return Wait::Failed;
  }
  // Allocated by the first receive and kept for later ones.
  if (FBuffer.empty()) FBuffer.resize(kMaxDatagram);
  for (;;) {
    WSAPOLLFD pfd{WinSocket(FSocket), POLLRDNORM, 0};
    const int ready = WSAPoll(&pfd, 1, timeoutMs);
    if (ready == SOCKET_ERROR) {
      data.clear();
      FLastError = WSAGetLastError();
      return FLastError == WSAEINTR ? Wait::Interrupted : Wait::Failed;
    }
    if (ready == 0) {
      data.clear();
      return Wait::Timeout;
    }
    // Goes in as the room available and comes back as the length of the sender's address, so it is
    // set again on each pass.
    int len = sizeof from.Address;
    const int got = recvfrom(WinSocket(FSocket), FBuffer.data(), static_cast<int>(FBuffer.size()),
                             0, reinterpret_cast<sockaddr*>(from.Address), &len);
    if (got != SOCKET_ERROR) {
      from.Length = static_cast<uint32_t>(len);
      data.assign(FBuffer.data(), static_cast<size_t>(got));
      return Wait::Datagram;
    }
    const int err = WSAGetLastError();
    if (err == WSAEINTR) {
      data.clear();
      return Wait::Interrupted;
    }
    // Errors for answers sent earlier belong to no datagram: passed over.
    if (err != WSAEWOULDBLOCK && err != WSAECONNRESET && err != WSAENETRESET &&
        err != WSAEHOSTUNREACH && err != WSAENETUNREACH) {
      FLastError = err;
      data.clear();
      return Wait::Failed;
    }
  }
}

bool TUDPReceiver::SendTo(const std::string& data, const TUDPPeer& to) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = WSAENOTSOCK;
    return false;
  }
  // Checked before the size is narrowed to int. Sizes up to 65535 pass, although IPv4 carries at
  // most 65507 bytes of payload; sendto itself refuses those in between.
  if (data.size() > 65535) {
    FLastError = WSAEMSGSIZE;
    return false;
  }
  const int sent = sendto(WinSocket(FSocket), data.data(), static_cast<int>(data.size()), 0,
                          AsSockaddr(to), static_cast<int>(to.Length));
  if (sent == SOCKET_ERROR) {
    FLastError = WSAGetLastError();
    return false;
  }
  return true;
}

}  // namespace kelvast
