// TUdpBatchSocket on Winsock 2: a non-blocking socket, one sendto / recvfrom per
// datagram. Windows has no error queue: an ICMP "port unreachable" for an earlier
// send fails the next recvfrom with WSAECONNRESET, naming the peer that refused
// but not the datagram, so the start of the last datagram sent to each peer is
// kept to make the report. Windows counts no receive-buffer drops.
#include "net/udpbatch.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "net/winsock_win.h"

namespace kelvast {

namespace {

constexpr size_t kBatch = 64;
constexpr size_t kDatagramRoom = 65536;
// How much of a sent datagram a report keeps (as on Linux), and for how many
// peers at most; past that the record starts afresh (a refusal from a peer
// then only times out).
constexpr size_t kReportBytes = 512;
constexpr size_t kMaxPeersKept = 65536;
// Refusals one Send or Receive call passes over before it stops.
constexpr size_t kMaxReportsPerCall = 4096;

}  // namespace

TUdpBatchSocket::~TUdpBatchSocket() {
  if (FHandle >= 0) closesocket(WinSocket(FHandle));
}

bool TUdpBatchSocket::Open(int family, int bufferBytes) {
  if (!WinsockStarted()) {
    FLastError = WSANOTINITIALISED;
    return false;
  }
  const SOCKET s = socket(family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    FLastError = WSAGetLastError();
    return false;
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  FHandle = static_cast<intptr_t>(s);
  FFamily = family;
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes),
             sizeof bufferBytes);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes),
             sizeof bufferBytes);
  int length = sizeof FReceiveBufferBytes;
  getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&FReceiveBufferBytes), &length);
  // An unbound socket cannot receive on Windows until it has sent: bind it now
  // to an ephemeral port, as the POSIX form's first send would.
  sockaddr_storage any{};
  any.ss_family = static_cast<ADDRESS_FAMILY>(family == 6 ? AF_INET6 : AF_INET);
  bind(s, reinterpret_cast<const sockaddr*>(&any),
       family == 6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  FBuffers.assign(kBatch * kDatagramRoom, '\0');
  FLastError = 0;
  return true;
}

size_t TUdpBatchSocket::Send(const TUdpOutgoing* datagrams, size_t count) {
  FLastError = 0;
  size_t reported = 0;
  for (size_t i = 0; i < count; ++i) {
    const TUdpOutgoing& d = datagrams[i];
    if (d.Size > 65507) {
      FLastError = WSAEMSGSIZE;
      return i;
    }
    const int sent = sendto(WinSocket(FHandle), d.Data, static_cast<int>(d.Size), 0,
                            reinterpret_cast<const sockaddr*>(d.Peer->Storage),
                            static_cast<int>(d.Peer->Length));
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A refusal of an earlier datagram can surface here too: the send is made again.
      if ((error == WSAECONNRESET || error == WSAEINTR) && ++reported < kMaxReportsPerCall) {
        --i;
        continue;
      }
      FLastError = error == WSAEWOULDBLOCK || error == WSAENOBUFS ? WouldBlock : error;
      return i;
    }
    if (FLastSent.size() >= kMaxPeersKept && FLastSent.find(*d.Peer) == FLastSent.end())
      FLastSent.clear();
    FLastSent[*d.Peer].assign(d.Data, std::min(d.Size, kReportBytes));
  }
  return count;
}

size_t TUdpBatchSocket::Receive(std::vector<TUdpIncoming>& out) {
  out.clear();
  size_t reported = 0;
  for (size_t i = 0; i < kBatch;) {
    sockaddr_storage peer{};
    int peerLength = sizeof peer;
    char* buffer = FBuffers.data() + i * kDatagramRoom;
    const int got = recvfrom(WinSocket(FHandle), buffer, static_cast<int>(kDatagramRoom), 0,
                             reinterpret_cast<sockaddr*>(&peer), &peerLength);
    TUdpIncoming in;
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAECONNRESET) {
        // A refusal: reported with the last datagram sent to the peer it names.
        TUdpSendError report;
        report.What = TUdpSendError::Kind::PortUnreachable;
        report.Code = error;
        if (peerLength > 0) report.Peer.Assign(&peer, static_cast<uint32_t>(peerLength));
        const auto sent = FLastSent.find(report.Peer);
        if (sent != FLastSent.end()) {
          report.Data = sent->second;
          FPendingErrors.push_back(std::move(report));
        }
        if (++reported < kMaxReportsPerCall) continue;
        break;
      }
      if (error != WSAEMSGSIZE) break;  // WSAEWOULDBLOCK: nothing more queued
      in.Truncated = true;
      in.Size = kDatagramRoom;
    } else {
      in.Size = static_cast<size_t>(got);
    }
    in.Peer.Assign(&peer, static_cast<uint32_t>(peerLength));
    in.Data = buffer;
    out.push_back(in);
    ++i;
  }
  return out.size();
}

size_t TUdpBatchSocket::ReceiveErrors(std::vector<TUdpSendError>& out) {
  out.clear();
  out.swap(FPendingErrors);
  return out.size();
}

void TUdpBatchSocket::Wait(TUdpBatchSocket* const* sockets, const bool* wantWrite, size_t count,
                           int timeoutMs) {
  WSAPOLLFD fds[8];
  ULONG n = 0;
  for (size_t i = 0; i < count && n < 8; ++i) {
    if (sockets[i] == nullptr || sockets[i]->FHandle < 0) continue;
    fds[n].fd = WinSocket(sockets[i]->FHandle);
    fds[n].events = static_cast<SHORT>(POLLRDNORM | (wantWrite[i] ? POLLWRNORM : 0));
    fds[n].revents = 0;
    ++n;
  }
  if (n == 0) {
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return;
  }
  WSAPoll(fds, n, timeoutMs);
}

}  // namespace kelvast
