// The socket system calls on Winsock 2: one sendto / recvfrom per datagram.
// Windows has no error queue: an ICMP "port unreachable" for an earlier send
// fails the next recvfrom (or sendto) with WSAECONNRESET, naming the peer that
// refused but not the datagram. Windows counts no receive-buffer drops.
#include "net/socketops.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "net/socketerror.h"
#include "net/winsock_win.h"

namespace kelvast {

namespace {

const sockaddr* Sa(const TUDPAddress& a) {
  return reinterpret_cast<const sockaddr*>(a.Storage);
}

// The largest datagram a UDP socket sends.
constexpr size_t kMaxSend = 65507;

}  // namespace

TSocketFault SocketFault(int error) {
  switch (error) {
    case 0:
      return TSocketFault::None;
    case WSAEWOULDBLOCK:
    case WSAENOBUFS:
      return TSocketFault::WouldBlock;
    case WSAEINTR:
      return TSocketFault::Interrupted;
    case WSAECONNRESET:  // also SockError::ConnReset
    case WSAECONNREFUSED:
    case WSAENETRESET:
      return TSocketFault::Refused;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETDOWN:
      return TSocketFault::Unreachable;
    case WSAEACCES:
      return TSocketFault::Denied;
    case WSAEADDRINUSE:
      return TSocketFault::AddressInUse;
    default:
      return TSocketFault::Other;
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

namespace os {

bool SocketsReady() {
  return WinsockStarted();
}

Socket OpenDatagram(int family, bool nonBlocking, int& error) {
  if (!WinsockStarted()) {
    error = WSANOTINITIALISED;
    return kNoSocket;
  }
  const SOCKET s = socket(family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return kNoSocket;
  }
  // Sockets are not inherited by programs started from this one.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = nonBlocking ? 1 : 0;
  ioctlsocket(s, FIONBIO, &on);
  error = 0;
  return static_cast<Socket>(s);
}

void CloseSocket(Socket s) {
  if (s >= 0) closesocket(WinSocket(s));
}

int BindSocket(Socket s, const TUDPAddress& local) {
  return bind(WinSocket(s), Sa(local), static_cast<int>(local.Length)) == 0 ? 0 : WSAGetLastError();
}

int ConnectSocket(Socket s, const TUDPAddress& remote) {
  return connect(WinSocket(s), Sa(remote), static_cast<int>(remote.Length)) == 0
             ? 0
             : WSAGetLastError();
}

void DisconnectSocket(Socket s, int family) {
  // Connecting to the null address of the family dissolves the association.
  sockaddr_storage none{};
  none.ss_family = static_cast<ADDRESS_FAMILY>(family == 6 ? AF_INET6 : AF_INET);
  connect(WinSocket(s), reinterpret_cast<const sockaddr*>(&none),
          family == 6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

TUDPAddress LocalAddress(Socket s) {
  TUDPAddress local;
  sockaddr_storage bound{};
  int length = sizeof bound;
  if (s >= 0 && getsockname(WinSocket(s), reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    local.Assign(&bound, static_cast<uint32_t>(length));
  return local;
}

void SetIPv6Only(Socket s) {
  const DWORD on = 1;
  setsockopt(WinSocket(s), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
             sizeof on);
}

int SetReceiveBuffer(Socket s, int bytes, int& error) {
  setsockopt(WinSocket(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
             sizeof bytes);
  int granted = 0;
  int length = sizeof granted;
  if (getsockopt(WinSocket(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length) !=
      0) {
    error = WSAGetLastError();
    return 0;
  }
  error = 0;
  return granted;
}

void SetSendBuffer(Socket s, int bytes) {
  setsockopt(WinSocket(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
             sizeof bytes);
}

void ReportSendErrors(Socket s, int, bool on) {
  // Windows reports a port unreachable on the next receive by default; a
  // socket that answers strangers turns that off (SIO_UDP_CONNRESET).
  BOOL report = on ? TRUE : FALSE;
  DWORD unused = 0;
  WSAIoctl(WinSocket(s), _WSAIOW(IOC_VENDOR, 12), &report, sizeof report, nullptr, 0, &unused,
           nullptr, nullptr);
}

int MakeDatagramsAtomic(Socket, int) {
  return -1;
}

void RestoreFragmenting(Socket, int) {}

void CountDrops(Socket) {}

// Not on Windows yet: it would take WSARecvMsg and WSASendMsg.
int LearnDestinations(Socket, int) {
  return WSAEOPNOTSUPP;
}

bool ReportsCarryDatagram() {
  return false;
}

size_t TakeSendErrors(Socket, std::vector<TUDPSendError>*, size_t) {
  return 0;
}

void ClearPendingErrors(Socket s) {
  // Winsock hands such an error to the next receive: peek while one is
  // pending, which takes the error and leaves any datagram in place.
  for (;;) {
    WSAPOLLFD pfd{WinSocket(s), POLLRDNORM, 0};
    if (WSAPoll(&pfd, 1, 0) <= 0) break;
    char probe[1];
    if (recv(WinSocket(s), probe, sizeof probe, MSG_PEEK) != SOCKET_ERROR) break;
    if (WSAGetLastError() != WSAECONNRESET) break;
  }
}

TWaitResult WaitSockets(const Socket* sockets, const bool* wantWrite, size_t count, int timeoutMs,
                        int& error) {
  error = 0;
  WSAPOLLFD fds[8];
  ULONG n = 0;
  for (size_t i = 0; i < count && n < 8; ++i) {
    if (sockets[i] < 0) continue;
    fds[n].fd = WinSocket(sockets[i]);
    fds[n].events =
        static_cast<SHORT>(POLLRDNORM | (wantWrite != nullptr && wantWrite[i] ? POLLWRNORM : 0));
    fds[n].revents = 0;
    ++n;
  }
  if (n == 0) {
    // WSAPoll takes no empty set.
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return TWaitResult::Timeout;
  }
  const int ready = WSAPoll(fds, n, timeoutMs);
  if (ready == SOCKET_ERROR) {
    error = WSAGetLastError();
    return error == WSAEINTR ? TWaitResult::Interrupted : TWaitResult::Failed;
  }
  return ready == 0 ? TWaitResult::Timeout : TWaitResult::Ready;
}

size_t SendDatagrams(Socket s, const TUDPOutgoing* datagrams, size_t count, int& error) {
  error = 0;
  for (size_t i = 0; i < count; ++i) {
    const TUDPOutgoing& d = datagrams[i];
    if (d.Size > kMaxSend) {
      error = WSAEMSGSIZE;
      return i;
    }
    const int size = static_cast<int>(d.Size);
    const int sent = d.Peer != nullptr ? sendto(WinSocket(s), d.Data, size, 0, Sa(*d.Peer),
                                                static_cast<int>(d.Peer->Length))
                                       : send(WinSocket(s), d.Data, size, 0);
    if (sent == SOCKET_ERROR || sent != size) {
      error = sent == SOCKET_ERROR ? WSAGetLastError() : WSAEMSGSIZE;
      return i;
    }
  }
  return count;
}

size_t ReceiveDatagrams(Socket s, char* buffers, size_t room, TUDPIncoming* out, size_t count,
                        TDropCount*, int& error) {
  error = 0;
  for (size_t i = 0; i < count; ++i) {
    // A blocking socket must not wait here: look first.
    WSAPOLLFD pfd{WinSocket(s), POLLRDNORM, 0};
    const int ready = WSAPoll(&pfd, 1, 0);
    if (ready <= 0) {
      if (i == 0) error = ready == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
      return i;
    }
    sockaddr_storage peer{};
    int peerLength = sizeof peer;
    char* buffer = buffers + i * room;
    const int got = recvfrom(WinSocket(s), buffer, static_cast<int>(room), 0,
                             reinterpret_cast<sockaddr*>(&peer), &peerLength);
    TUDPIncoming& in = out[i];
    in.Truncated = false;
    if (got == SOCKET_ERROR) {
      const int code = WSAGetLastError();
      if (code != WSAEMSGSIZE) {
        // A refusal names the peer that refused.
        if (i == 0) {
          error = code;
          in.Peer = TUDPAddress();
          if (peerLength > 0 && peerLength <= static_cast<int>(sizeof peer))
            in.Peer.Assign(&peer, static_cast<uint32_t>(peerLength));
        }
        return i;
      }
      in.Truncated = true;
      in.Size = room;
    } else {
      in.Size = static_cast<size_t>(got);
    }
    in.Peer.Assign(&peer, static_cast<uint32_t>(peerLength));
    in.Data = buffer;
  }
  return count;
}

}  // namespace os

}  // namespace kelvast
