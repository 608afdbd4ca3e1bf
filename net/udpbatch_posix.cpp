// TUdpBatchSocket on POSIX systems. Linux sends and receives a batch per system
// call (sendmmsg / recvmmsg), reports ICMP errors through the error queue
// (IP_RECVERR) and counts receive-buffer drops (SO_RXQ_OVFL); other systems use one
// sendmsg / recvmsg per datagram and learn of no ICMP errors.
#include "net/udpbatch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <linux/errqueue.h>
// Selects the batched forms of Send, Receive and ReceiveErrors below; where it is not defined, the
// forms after the #else take their place.
#define KELVAST_HAVE_MMSG 1
#endif

namespace kelvast {

namespace {

// Both the datagrams per system call and the slots in FBuffers, so each open socket holds 64 *
// 65536 bytes, 4 MiB.
constexpr size_t kBatch = 64;
constexpr size_t kDatagramRoom = 65536;
// Ancillary data of one received datagram. The drop counter is the option Open turns on for
// ordinary receives; with its header it takes 24 bytes on 64-bit Linux.
constexpr size_t kControlRoom = 64;
// Stale ICMP reports one Send call passes over before it gives up.
constexpr size_t kMaxReportsPerCall = 4096;

}  // namespace

TUdpBatchSocket::~TUdpBatchSocket() {
  if (FHandle >= 0) close(FHandle);
}

// Fails only when the socket cannot be made; the options after that are best effort and their
// results are not looked at. Any family other than 6 gives an IPv4 socket.
bool TUdpBatchSocket::Open(int family, int bufferBytes) {
  const int domain = family == 6 ? AF_INET6 : AF_INET;
  FHandle = socket(domain, SOCK_DGRAM, IPPROTO_UDP);
  if (FHandle < 0) {
    FLastError = errno;
    return false;
  }
  FFamily = family;
  // Send passes no flags of its own, so it depends on this mode: a full send buffer must come back
  // as EAGAIN, which it turns into WouldBlock, and not hold up the caller.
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
  // Reads back what was really granted, which may differ from the request: Linux doubles the value
  // for its own bookkeeping, so 1000000 reads back as 2000000 when the limit allows it.
  socklen_t length = sizeof FReceiveBufferBytes;
  getsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &FReceiveBufferBytes, &length);
  const int on = 1;
#if defined(__linux__)
  // Without this option Linux keeps ICMP errors from an unconnected UDP socket, and ReceiveErrors
  // would find its queue empty. Each family has its own option.
  if (family == 6)
    setsockopt(FHandle, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  else
    setsockopt(FHandle, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  setsockopt(FHandle, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#else
  (void)on;
#endif
  // Allocated once, since Receive hands out pointers into it: slot i starts at i * kDatagramRoom,
  // and its content lasts until a later Receive writes over it.
  FBuffers.assign(kBatch * kDatagramRoom, '\0');
  FLastError = 0;
  return true;
}

#if defined(KELVAST_HAVE_MMSG)

// Gives how many datagrams the system took, counted from the front, so on a short count
// datagrams[result] is the first one not sent and FLastError says why. 150 datagrams go out as
// calls of 64, 64 and 22.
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
    // The system may take fewer than n. If the eleventh datagram fails, the call gives 10 and no
    // error; the loop then starts again at that datagram, and only this next call gives -1 with
    // its errno.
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
      // ENOBUFS counts as a full queue, so the caller sees one code for "try again later". An ICMP
      // error arrives here only once the limit on passed-over reports is reached.
      FLastError = error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS ? WouldBlock : error;
      return done;
    }
    done += static_cast<size_t>(sent);
  }
  return done;
}

// Gives 0 both when nothing is queued and when the receive fails; FLastError is left as it was.
// The headers are filled anew on each call because the system overwrites their lengths and flags.
size_t TUdpBatchSocket::Receive(std::vector<TUdpIncoming>& out) {
  out.clear();
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  sockaddr_storage peers[kBatch];
  // The CMSG macros read headers in place, so each row must be aligned for cmsghdr; a row of 64
  // bytes keeps the next one aligned too.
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
  // Each failed call uses up one interruption or pending ICMP error. After four in a row the call
  // gives 0 and leaves any queued data to the next Receive.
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
    in.Peer.Assign(&peers[i], h.msg_namelen);
    in.Data = FBuffers.data() + static_cast<size_t>(i) * kDatagramRoom;
    in.Size = headers[i].msg_len;
    in.Truncated = (h.msg_flags & MSG_TRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
        uint32_t counter = 0;
        std::memcpy(&counter, CMSG_DATA(c), sizeof counter);
        // The system's counter runs over the socket's whole life, so only the growth is added: 5
        // followed by 12 adds 7, and a repeated 12 adds nothing. The first counter seen is added
        // whole, as a new socket starts from zero.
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

// Takes at most 64 reports a call, so a full result may mean that more are waiting. It never
// blocks, and any failure simply ends the collection.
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
    // On the error queue the name is the destination of the datagram that failed, not the router
    // or host that sent the ICMP message.
    error.Peer.Assign(&peer, h.msg_namelen);
    error.Data.assign(
        data, static_cast<size_t>(got) < sizeof data ? static_cast<size_t>(got) : sizeof data);
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      const bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
      const bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
      if (!v4 && !v6) continue;
      sock_extended_err ee;
      // Copied out because CMSG_DATA need not be aligned for the structure.
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      error.Code = static_cast<int>(ee.ee_errno);
      // Other codes, such as EMSGSIZE, leave What at its initial value; Code still carries the
      // number.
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
      sent = sendto(FHandle, d.Data, d.Size, 0, reinterpret_cast<const sockaddr*>(d.Peer->Storage),
                    d.Peer->Length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      FLastError = errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? WouldBlock : errno;
      return i;
    }
  }
  return count;
}

// Each attempt has its own slot, and a passed-over error uses up the attempt: if the first is
// interrupted, the first datagram lies in slot 1 but is still out[0]. One call therefore makes at
// most 64 attempts.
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
    in.Peer.Assign(&peer, h.msg_namelen);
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

// Polls the first eight open sockets; null and unopened entries take no place among them. It does
// not tell which socket is ready: the caller learns that by trying Receive or Send, neither of
// which blocks.
void TUdpBatchSocket::Wait(TUdpBatchSocket* const* sockets, const bool* wantWrite, size_t count,
                           int timeoutMs) {
  pollfd fds[8];
  nfds_t n = 0;
  for (size_t i = 0; i < count && n < 8; ++i) {
    if (sockets[i] == nullptr || sockets[i]->FHandle < 0) continue;
    fds[n].fd = static_cast<int>(sockets[i]->FHandle);
    // wantWrite is indexed like sockets, by i, while n counts only the entries kept. POLLOUT is
    // asked for on request only, since a socket with send room would otherwise end every wait at
    // once.
    fds[n].events = static_cast<short>(POLLIN | (wantWrite[i] ? POLLOUT : 0));
    fds[n].revents = 0;
    ++n;
  }
  // With nothing to poll the time is slept away, so that a caller's loop does not spin. A negative
  // timeout returns at once here, whereas poll would wait without limit.
  if (n == 0) {
    if (timeoutMs > 0) usleep(static_cast<useconds_t>(timeoutMs) * 1000u);
    return;
  }
  poll(fds, n, timeoutMs);
}

}  // namespace kelvast
