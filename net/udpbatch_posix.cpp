// TUdpBatchSocket on POSIX systems. Linux sends and receives a batch per system
// call (sendmmsg / recvmmsg), reports ICMP errors through the error queue
// (IP_RECVERR) and counts receive-buffer drops (SO_RXQ_OVFL); other systems use one
// sendmsg / recvmsg per datagram and learn of no ICMP errors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "net/udpbatch.h"

#if defined(__linux__)
#include <linux/errqueue.h>
#define KELVAST_HAVE_MMSG 1
#endif

namespace kelvast {

namespace {

constexpr size_t kBatch = 64;
constexpr size_t kDatagramRoom = 65536;
constexpr size_t kControlRoom = 64;
// Stale ICMP reports one Send call passes over before it gives up.
constexpr size_t kMaxReportsPerCall = 4096;

const sockaddr* AsSockaddr(const TUdpAddress& a) {
  return reinterpret_cast<const sockaddr*>(a.Storage);
}

void SetAddress(TUdpAddress& a, const void* sa, socklen_t length) {
  if (length > sizeof a.Storage) length = sizeof a.Storage;
  std::memset(a.Storage, 0, sizeof a.Storage);
  std::memcpy(a.Storage, sa, length);
  a.Length = length;
}

}  // namespace

int TUdpAddress::Family() const {
  if (Length == 0) return 0;
  const int family = AsSockaddr(*this)->sa_family;
  return family == AF_INET ? 4 : family == AF_INET6 ? 6 : 0;
}

uint16_t TUdpAddress::Port() const {
  switch (Family()) {
    case 4:
      return ntohs(reinterpret_cast<const sockaddr_in*>(Storage)->sin_port);
    case 6:
      return ntohs(reinterpret_cast<const sockaddr_in6*>(Storage)->sin6_port);
    default:
      return 0;
  }
}

void TUdpAddress::SetPort(uint16_t port) {
  switch (Family()) {
    case 4:
      reinterpret_cast<sockaddr_in*>(Storage)->sin_port = htons(port);
      break;
    case 6:
      reinterpret_cast<sockaddr_in6*>(Storage)->sin6_port = htons(port);
      break;
    default:
      break;
  }
}

std::string TUdpAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  switch (Family()) {
    case 4:
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(Storage)->sin_addr, text,
                sizeof text);
      break;
    case 6:
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(Storage)->sin6_addr, text,
                sizeof text);
      break;
    default:
      break;
  }
  return text;
}

bool TUdpAddress::operator==(const TUdpAddress& other) const {
  const int family = Family();
  if (family != other.Family()) return false;
  if (family == 4) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(Storage);
    const auto* y = reinterpret_cast<const sockaddr_in*>(other.Storage);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (family == 6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(Storage);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(other.Storage);
    return x->sin6_port == y->sin6_port &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return Length == 0 && other.Length == 0;
}

TUdpAddress MakeUdpAddress4(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  TUdpAddress out;
  SetAddress(out, &sa, sizeof sa);
  return out;
}

bool ResolveUdpAddress(const std::string& host, uint16_t port, TUdpAddress& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
    return false;
  const addrinfo* chosen = nullptr;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
    if (chosen == nullptr && ai->ai_family == AF_INET6) chosen = ai;
  }
  if (chosen != nullptr) SetAddress(out, chosen->ai_addr, chosen->ai_addrlen);
  freeaddrinfo(list);
  return chosen != nullptr;
}

size_t HashUdpAddress(const TUdpAddress& address) {
  switch (address.Family()) {
    case 4: {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(address.Storage);
      return std::hash<uint64_t>()((static_cast<uint64_t>(sa->sin_addr.s_addr) << 16) ^
                                   sa->sin_port);
    }
    case 6: {
      const auto* sa = reinterpret_cast<const sockaddr_in6*>(address.Storage);
      return std::hash<std::string_view>()(std::string_view(
                 reinterpret_cast<const char*>(&sa->sin6_addr), sizeof sa->sin6_addr)) ^
             sa->sin6_port;
    }
    default:
      return 0;
  }
}

TUdpBatchSocket::~TUdpBatchSocket() {
  if (FHandle >= 0) close(FHandle);
}

bool TUdpBatchSocket::Open(int family, int bufferBytes) {
  const int domain = family == 6 ? AF_INET6 : AF_INET;
  FHandle = socket(domain, SOCK_DGRAM, IPPROTO_UDP);
  if (FHandle < 0) {
    FLastError = errno;
    return false;
  }
  FFamily = family;
  const int flags = fcntl(FHandle, F_GETFL, 0);
  fcntl(FHandle, F_SETFL, flags | O_NONBLOCK);
  // The forced sizes need privileges; without them the system's ceiling applies.
#if defined(SO_RCVBUFFORCE)
  if (setsockopt(FHandle, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
#endif
    setsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
#if defined(SO_SNDBUFFORCE)
  if (setsockopt(FHandle, SOL_SOCKET, SO_SNDBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
#endif
    setsockopt(FHandle, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  socklen_t length = sizeof FReceiveBufferBytes;
  getsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &FReceiveBufferBytes, &length);
  const int on = 1;
#if defined(__linux__)
  if (family == 6)
    setsockopt(FHandle, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  else
    setsockopt(FHandle, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  setsockopt(FHandle, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#else
  (void)on;
#endif
  FBuffers.assign(kBatch * kDatagramRoom, '\0');
  FLastError = 0;
  return true;
}

#if defined(KELVAST_HAVE_MMSG)

size_t TUdpBatchSocket::Send(const TUdpOutgoing* datagrams, size_t count) {
  FLastError = 0;
  size_t done = 0;
  size_t reported = 0;
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  while (done < count) {
    const size_t n = std::min(count - done, kBatch);
    for (size_t i = 0; i < n; ++i) {
      const TUdpOutgoing& d = datagrams[done + i];
      vectors[i].iov_base = const_cast<char*>(d.Data);
      vectors[i].iov_len = d.Size;
      msghdr& h = headers[i].msg_hdr;
      h = msghdr{};
      h.msg_name = const_cast<unsigned char*>(d.Peer->Storage);
      h.msg_namelen = d.Peer->Length;
      h.msg_iov = &vectors[i];
      h.msg_iovlen = 1;
    }
    const int sent = sendmmsg(FHandle, headers, static_cast<unsigned>(n), 0);
    if (sent < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      // An ICMP error for an earlier datagram is also reported once by the next
      // call, which then sends nothing; the report stays in the error queue, and
      // the call is made again.
      if ((error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == EHOSTDOWN) &&
          ++reported < kMaxReportsPerCall)
        continue;
      FLastError = error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS ? WouldBlock : error;
      return done;
    }
    done += static_cast<size_t>(sent);
  }
  return done;
}

size_t TUdpBatchSocket::Receive(std::vector<TUdpIncoming>& out) {
  out.clear();
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  sockaddr_storage peers[kBatch];
  alignas(cmsghdr) char control[kBatch][kControlRoom];
  for (size_t i = 0; i < kBatch; ++i) {
    vectors[i].iov_base = FBuffers.data() + i * kDatagramRoom;
    vectors[i].iov_len = kDatagramRoom;
    msghdr& h = headers[i].msg_hdr;
    h = msghdr{};
    h.msg_name = &peers[i];
    h.msg_namelen = sizeof peers[i];
    h.msg_iov = &vectors[i];
    h.msg_iovlen = 1;
    h.msg_control = control[i];
    h.msg_controllen = kControlRoom;
  }
  int got = -1;
  for (int attempt = 0; attempt < 4 && got < 0; ++attempt) {
    got = recvmmsg(FHandle, headers, kBatch, MSG_DONTWAIT, nullptr);
    // A pending ICMP error is reported once in place of data; the queue holds it.
    if (got < 0 && errno != EINTR && errno != ECONNREFUSED && errno != EHOSTUNREACH &&
        errno != ENETUNREACH && errno != EHOSTDOWN)
      break;
  }
  if (got <= 0) return 0;
  out.resize(static_cast<size_t>(got));
  for (int i = 0; i < got; ++i) {
    msghdr& h = headers[i].msg_hdr;
    TUdpIncoming& in = out[static_cast<size_t>(i)];
    SetAddress(in.Peer, &peers[i], h.msg_namelen);
    in.Data = FBuffers.data() + static_cast<size_t>(i) * kDatagramRoom;
    in.Size = headers[i].msg_len;
    in.Truncated = (h.msg_flags & MSG_TRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
        uint32_t counter = 0;
        std::memcpy(&counter, CMSG_DATA(c), sizeof counter);
        if (FHaveDropCounter)
          FKernelDrops += counter - FDropCounter;  // wraps at 32 bits
        else
          FKernelDrops += counter;
        FDropCounter = counter;
        FHaveDropCounter = true;
      }
    }
  }
  return out.size();
}

size_t TUdpBatchSocket::ReceiveErrors(std::vector<TUdpSendError>& out) {
  out.clear();
  for (size_t k = 0; k < kBatch; ++k) {
    char data[512];
    sockaddr_storage peer{};
    alignas(cmsghdr) char control[512];
    iovec vector{data, sizeof data};
    msghdr h{};
    h.msg_name = &peer;
    h.msg_namelen = sizeof peer;
    h.msg_iov = &vector;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(FHandle, &h, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (got < 0) break;
    TUdpSendError error;
    SetAddress(error.Peer, &peer, h.msg_namelen);
    error.Data.assign(
        data, static_cast<size_t>(got) < sizeof data ? static_cast<size_t>(got) : sizeof data);
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      const bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
      const bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
      if (!v4 && !v6) continue;
      sock_extended_err ee;
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      error.Code = static_cast<int>(ee.ee_errno);
      if (ee.ee_errno == ECONNREFUSED)
        error.What = TUdpSendError::Kind::PortUnreachable;
      else if (ee.ee_errno == EHOSTUNREACH || ee.ee_errno == ENETUNREACH ||
               ee.ee_errno == EHOSTDOWN || ee.ee_errno == ENONET || ee.ee_errno == EACCES)
        error.What = TUdpSendError::Kind::Unreachable;
    }
    out.push_back(std::move(error));
  }
  return out.size();
}

#else  // one datagram per call

size_t TUdpBatchSocket::Send(const TUdpOutgoing* datagrams, size_t count) {
  FLastError = 0;
  for (size_t i = 0; i < count; ++i) {
    const TUdpOutgoing& d = datagrams[i];
    ssize_t sent;
    do {
      sent = sendto(FHandle, d.Data, d.Size, 0, AsSockaddr(*d.Peer), d.Peer->Length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      FLastError = errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? WouldBlock : errno;
      return i;
    }
  }
  return count;
}

size_t TUdpBatchSocket::Receive(std::vector<TUdpIncoming>& out) {
  out.clear();
  for (size_t i = 0; i < kBatch; ++i) {
    sockaddr_storage peer{};
    iovec vector{FBuffers.data() + i * kDatagramRoom, kDatagramRoom};
    msghdr h{};
    h.msg_name = &peer;
    h.msg_namelen = sizeof peer;
    h.msg_iov = &vector;
    h.msg_iovlen = 1;
    const ssize_t got = recvmsg(FHandle, &h, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      break;
    }
    TUdpIncoming in;
    SetAddress(in.Peer, &peer, h.msg_namelen);
    in.Data = FBuffers.data() + i * kDatagramRoom;
    in.Size = static_cast<size_t>(got);
    in.Truncated = (h.msg_flags & MSG_TRUNC) != 0;
    out.push_back(in);
  }
  return out.size();
}

size_t TUdpBatchSocket::ReceiveErrors(std::vector<TUdpSendError>& out) {
  out.clear();
  return 0;
}

#endif

void TUdpBatchSocket::Wait(TUdpBatchSocket* const* sockets, const bool* wantWrite, size_t count,
                           int timeoutMs) {
  pollfd fds[8];
  nfds_t n = 0;
  for (size_t i = 0; i < count && n < 8; ++i) {
    if (sockets[i] == nullptr || sockets[i]->FHandle < 0) continue;
    fds[n].fd = sockets[i]->FHandle;
    fds[n].events = static_cast<short>(POLLIN | (wantWrite[i] ? POLLOUT : 0));
    fds[n].revents = 0;
    ++n;
  }
  if (n == 0) {
    if (timeoutMs > 0) usleep(static_cast<useconds_t>(timeoutMs) * 1000u);
    return;
  }
  poll(fds, n, timeoutMs);
}

}  // namespace kelvast
