// The socket system calls on POSIX systems. Linux sends and receives a batch per
// system call (sendmmsg / recvmmsg), reports ICMP errors through the error queue
// (IP_RECVERR) and counts receive-buffer drops (SO_RXQ_OVFL); other systems use
// one sendmsg / recvmsg per datagram and learn of no ICMP errors.
#include "net/socketops.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socketerror.h"

#if defined(__linux__)
#include <linux/errqueue.h>
// Picks the batch forms of SendDatagrams and ReceiveDatagrams further down.
#define KELVAST_HAVE_MMSG 1
#endif

namespace kelvast {

namespace {

// The most datagrams one system call sends or receives.
constexpr size_t kBatch = 64;
// Bytes for one datagram's control messages: packet info on a send, packet info and the drop
// counter on a receive. A new kind of message has to fit in here too.
constexpr size_t kControlRoom = 128;

int Fd(os::Socket s) {
  return static_cast<int>(s);
}

const sockaddr* Sa(const TUDPAddress& a) {
  return reinterpret_cast<const sockaddr*>(a.Storage);
}

// The size is read back because the system may grant another than was asked; Linux, for one,
// doubles the value set. error tells of this reading, not of the request before it.
int GrantedReceiveBuffer(os::Socket s, int& error) {
  int granted = 0;
  socklen_t length = sizeof granted;
  error = getsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 ? 0 : errno;
  return error == 0 ? granted : 0;
}

}  // namespace

TSocketFault SocketFault(int error) {
  // Tested ahead of the switch: where EWOULDBLOCK equals EAGAIN, a second case label of the same
  // value would not compile.
  if (error == EWOULDBLOCK) return TSocketFault::WouldBlock;  // EAGAIN on most systems
  switch (error) {
    case 0:
      return TSocketFault::None;
    case EAGAIN:
    // A full queue on the way out passes like a full socket buffer, so the caller waits and tries
    // again.
    case ENOBUFS:
      return TSocketFault::WouldBlock;
    case EINTR:
      return TSocketFault::Interrupted;
    case ECONNREFUSED:
    case ECONNRESET:
    case SockError::ConnReset:
      return TSocketFault::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENONET:
      return TSocketFault::Unreachable;
    case EACCES:
    case EPERM:
      return TSocketFault::Denied;
    case EADDRINUSE:
      return TSocketFault::AddressInUse;
    default:
      return TSocketFault::Other;
  }
}

std::string SocketErrorText(int error) {
  // The library's own codes are not errno values here, so strerror would have no text for them.
  switch (error) {
    case SockError::Timeout:
      return "Connection timed out";
    case SockError::ConnReset:
      return "Connection reset by peer";
    case SockError::HostNotFound:
      return "Host not found";
    case SockError::NoSocket:
      return "Socket operation on non-socket";
    default:
      return std::strerror(error);
  }
}

namespace os {

bool SocketsReady() {
  return true;
}

Socket OpenDatagram(int family, bool nonBlocking, int& error) {
  // Both flags go in with the call that makes the socket. Set afterwards, close-on-exec would
  // leave a moment in which another thread could start a program that inherits the descriptor.
  const int type = SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
  const int fd = socket(family == 6 ? AF_INET6 : AF_INET, type, IPPROTO_UDP);
  error = fd < 0 ? errno : 0;
  return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(Socket s) {
  // kNoSocket is let through, so a holder without a socket may call this.
  if (s >= 0) close(Fd(s));
}

int BindSocket(Socket s, const TUDPAddress& local) {
  return bind(Fd(s), Sa(local), local.Length) == 0 ? 0 : errno;
}

int ConnectSocket(Socket s, const TUDPAddress& remote) {
  return connect(Fd(s), Sa(remote), remote.Length) == 0 ? 0 : errno;
}

void DisconnectSocket(Socket s, int) {
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  // Connecting to AF_UNSPEC undoes the association. The result is not looked at: some systems
  // report an error although they have dissolved it.
  connect(Fd(s), &unspec, sizeof unspec);
}

TUDPAddress LocalAddress(Socket s) {
  TUDPAddress local;
  sockaddr_storage bound{};
  // Goes in as the room available and comes back as the address's true length, which Assign needs.
  socklen_t length = sizeof bound;
  if (s >= 0 && getsockname(Fd(s), reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    local.Assign(&bound, length);
  return local;
}

void SetIPv6Only(Socket s) {
  // Has to come before BindSocket: Linux refuses to change this option on a bound socket.
  const int on = 1;
  setsockopt(Fd(s), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
}

#if defined(__linux__)

int SetReceiveBuffer(Socket s, int bytes, int& error) {
  // The forcing form passes the system's limit for a privileged process; for
  // others the plain form gives what the limit allows.
  if (setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  return GrantedReceiveBuffer(s, error);
}

void SetSendBuffer(Socket s, int bytes) {
  // As for the receive buffer, the plain form follows when the forcing one is refused; the size
  // granted is not read back.
  if (setsockopt(Fd(s), SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(Fd(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void ReportSendErrors(Socket s, int family, bool on) {
  const int value = on ? 1 : 0;
  if (family == 6)
    setsockopt(Fd(s), IPPROTO_IPV6, IPV6_RECVERR, &value, sizeof value);
  else
    setsockopt(Fd(s), IPPROTO_IP, IP_RECVERR, &value, sizeof value);
}

int MakeDatagramsAtomic(Socket s, int family) {
  // The option belongs to IPv4. Paths that change nothing give -1, which RestoreFragmenting
  // ignores, so the result can be handed to it unchecked.
  if (family != 4) return -1;
  int previous = 0;
  socklen_t length = sizeof previous;
  if (getsockopt(Fd(s), IPPROTO_IP, IP_MTU_DISCOVER, &previous, &length) != 0) return -1;
  const int probe = IP_PMTUDISC_PROBE;
  return setsockopt(Fd(s), IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof probe) == 0 ? previous : -1;
}

void RestoreFragmenting(Socket s, int previous) {
  // 0 is a real setting of this option, so it is restored as well; a negative value alone means
  // nothing was changed.
  if (previous >= 0) setsockopt(Fd(s), IPPROTO_IP, IP_MTU_DISCOVER, &previous, sizeof previous);
}

void CountDrops(Socket s) {
  const int on = 1;
  // The count then arrives as a control message, which ReceiveDatagrams picks out.
  setsockopt(Fd(s), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

int LearnDestinations(Socket s, int family) {
  const int on = 1;
  // The two families have separate options and message types; ReadDestination knows both.
  if (family == 6)
    return setsockopt(Fd(s), IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) == 0 ? 0 : errno;
  return setsockopt(Fd(s), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0 ? 0 : errno;
}

bool ReportsCarryDatagram() {
  return true;
}

size_t TakeSendErrors(Socket s, std::vector<TUDPSendError>* out, size_t max) {
  size_t taken = 0;
  // One recvmsg takes one report off the error queue. The loop ends at max, or at the first
  // failure, which is how an empty queue shows.
  for (; taken < max; ++taken) {
    // Keeps the first 512 bytes of the datagram a report is about; anything longer is cut.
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
    const ssize_t got = recvmsg(Fd(s), &h, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (got < 0) break;
    // The report has already left the queue, so with no list to fill it is just counted.
    if (out == nullptr) continue;
    TUDPSendError error;
    // On the error queue the name is the address the datagram was sent to, not that of the router
    // that reported.
    error.Peer.Assign(&peer, h.msg_namelen);
    error.Data.assign(data, std::min(static_cast<size_t>(got), sizeof data));
    // Stands when no control message brings a code.
    error.Code = EIO;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      const bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
      const bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
      if (!v4 && !v6) continue;
      sock_extended_err ee;
      // Copied out, as control data need not be aligned for the structure.
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      error.Code = static_cast<int>(ee.ee_errno);
      const TSocketFault fault = SocketFault(error.Code);
      // ECONNREFUSED, for example, becomes PortUnreachable, while EHOSTUNREACH and EACCES both
      // become Unreachable. Other codes leave What at its initial value and can be told by Code
      // alone.
      if (fault == TSocketFault::Refused)
        error.What = TUDPSendError::Kind::PortUnreachable;
      else if (fault == TSocketFault::Unreachable || fault == TSocketFault::Denied)
        error.What = TUDPSendError::Kind::Unreachable;
    }
    out->push_back(std::move(error));
  }
  return taken;
}

void ClearPendingErrors(Socket s) {
  int pending = 0;
  socklen_t length = sizeof pending;
  // Reading SO_ERROR also clears it; the value itself is not wanted.
  getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &pending, &length);
  // The largest size_t sets no practical limit, so this runs until the queue is empty.
  TakeSendErrors(s, nullptr, static_cast<size_t>(-1));
}

#else  // no error queue, no drop counter, no forced buffer sizes

int SetReceiveBuffer(Socket s, int bytes, int& error) {
  setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  return GrantedReceiveBuffer(s, error);
}

void SetSendBuffer(Socket s, int bytes) {
  setsockopt(Fd(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void ReportSendErrors(Socket, int, bool) {}

int MakeDatagramsAtomic(Socket, int) {
  // Tells the caller that there is nothing to restore.
  return -1;
}

void RestoreFragmenting(Socket, int) {}

void CountDrops(Socket) {}

// The local address of each datagram is learnt on Linux only here.
int LearnDestinations(Socket, int) {
  return EOPNOTSUPP;
}

bool ReportsCarryDatagram() {
  return false;
}

size_t TakeSendErrors(Socket, std::vector<TUDPSendError>*, size_t) {
  return 0;
}

void ClearPendingErrors(Socket s) {
  int pending = 0;
  socklen_t length = sizeof pending;
  // Reading the pending error clears it, and with no error queue that is all there is to drop.
  getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &pending, &length);
}

#endif

TWaitResult WaitSockets(const Socket* sockets, const bool* wantWrite, size_t count, int timeoutMs,
                        int& error) {
  // Room for eight descriptors; a ninth would be left out of the wait.
  pollfd fds[8];
  nfds_t n = 0;
  for (size_t i = 0; i < count && n < 8; ++i) {
    // Entries without a socket take no place in fds, so n can be less than count, even 0.
    if (sockets[i] < 0) continue;
    fds[n].fd = Fd(sockets[i]);
    fds[n].events =
        static_cast<short>(POLLIN | (wantWrite != nullptr && wantWrite[i] ? POLLOUT : 0));
    fds[n].revents = 0;
    ++n;
  }
  // With no descriptor, poll sleeps for the timeout.
  const int ready = poll(fds, n, timeoutMs);
  error = ready < 0 ? errno : 0;
  // A signal gets a result of its own, so that a loop can look at its stop flag instead of
  // treating it as a failure.
  if (ready < 0) return error == EINTR ? TWaitResult::Interrupted : TWaitResult::Failed;
  // poll also counts a descriptor with an error to report, though POLLERR is not asked for, so
  // Ready does not promise a datagram.
  return ready == 0 ? TWaitResult::Timeout : TWaitResult::Ready;
}

#if defined(KELVAST_HAVE_MMSG)

namespace {

// The local address a datagram was sent to, from its control messages.
void ReadDestination(msghdr& h, TUDPAddress& local) {
  // Cleared first: without packet info the address stays empty rather than keeping that of an
  // earlier datagram.
  local = TUDPAddress();
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      // ipi_addr is the destination in the datagram's header. Packet info holds no port, so the
      // port stays 0.
      a.sin_addr = info.ipi_addr;
      local.Assign(&a, sizeof a);
    }
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = info.ipi6_addr;
      // The interface matters (and is shown) for a link-local address alone.
      a.sin6_scope_id = IN6_IS_ADDR_LINKLOCAL(&info.ipi6_addr) ? info.ipi6_ifindex : 0;
      local.Assign(&a, sizeof a);
    }
  }
}

// A control message that makes a send leave from local; the room it takes in
// control (0 when local names no address).
size_t PutSource(const TUDPAddress* local, char* control) {
  // control must have kControlRoom bytes, aligned for a cmsghdr.
  if (local == nullptr) return 0;
  std::memset(control, 0, kControlRoom);
  cmsghdr* c = reinterpret_cast<cmsghdr*>(control);
  switch (local->Family()) {
    case 4: {
      in_pktinfo info{};
      // On a send this field names the source address. The interface index stays 0, which leaves
      // the choice of interface to routing.
      info.ipi_spec_dst = reinterpret_cast<const sockaddr_in*>(local->Storage)->sin_addr;
      c->cmsg_level = IPPROTO_IP;
      c->cmsg_type = IP_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof info);
      std::memcpy(CMSG_DATA(c), &info, sizeof info);
      // The space includes the padding after the data, which cmsg_len leaves out: on 64-bit Linux
      // the 12 bytes of info give a length of 28 and a space of 32.
      return CMSG_SPACE(sizeof info);
    }
    case 6: {
      in6_pktinfo info{};
      const auto* a = reinterpret_cast<const sockaddr_in6*>(local->Storage);
      info.ipi6_addr = a->sin6_addr;
      // A link-local address needs its interface. For others ReadDestination stores 0, which
      // leaves it to routing.
      info.ipi6_ifindex = a->sin6_scope_id;
      c->cmsg_level = IPPROTO_IPV6;
      c->cmsg_type = IPV6_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof info);
      std::memcpy(CMSG_DATA(c), &info, sizeof info);
      return CMSG_SPACE(sizeof info);
    }
    default:
      return 0;
  }
}

}  // namespace

// Works in rounds of at most kBatch: 150 datagrams go as 64, 64 and 22. When the system stops
// partway through a round it gives the number sent and no error; the next round then starts with
// the datagram that failed, and its error comes out there.
size_t SendDatagrams(Socket s, const TUDPOutgoing* datagrams, size_t count, int& error) {
  error = 0;
  size_t done = 0;
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  alignas(cmsghdr) char control[kBatch][kControlRoom];
  while (done < count) {
    const size_t n = std::min(count - done, kBatch);
    for (size_t i = 0; i < n; ++i) {
      const TUDPOutgoing& d = datagrams[done + i];
      // iovec has no const form; sending does not write to the data.
      vectors[i].iov_base = const_cast<char*>(d.Data);
      vectors[i].iov_len = d.Size;
      msghdr& h = headers[i].msg_hdr;
      // The arrays start uninitialised and are reused by later rounds, so an old peer or control
      // pointer must not remain.
      h = msghdr{};
      if (d.Peer != nullptr) {
        h.msg_name = const_cast<unsigned char*>(d.Peer->Storage);
        h.msg_namelen = d.Peer->Length;
      }
      h.msg_iov = &vectors[i];
      h.msg_iovlen = 1;
      const size_t room = PutSource(d.Local, control[i]);
      if (room != 0) {
        h.msg_control = control[i];
        h.msg_controllen = room;
      }
    }
    const int sent = sendmmsg(Fd(s), headers, static_cast<unsigned>(n), 0);
    if (sent < 0) {
      error = errno;
      // Earlier rounds have gone out and still count.
      return done;
    }
    // A datagram that went out short ends the list and is not counted: with 64 done and i at 3,
    // the result is 67.
    for (int i = 0; i < sent; ++i)
      if (headers[i].msg_len != vectors[i].iov_len) {
        error = EMSGSIZE;
        return done + static_cast<size_t>(i);
      }
    done += static_cast<size_t>(sent);
  }
  return done;
}

size_t ReceiveDatagrams(Socket s, char* buffers, size_t room, TUDPIncoming* out, size_t count,
                        TDropCount* drops, int& error) {
  error = 0;
  // The arrays below hold kBatch entries, so a caller wanting more has to call again. count must
  // be at least 1, since a failure writes to out[0].
  count = std::min(count, kBatch);
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  sockaddr_storage peers[kBatch];
  alignas(cmsghdr) char control[kBatch][kControlRoom];
  for (size_t i = 0; i < count; ++i) {
    vectors[i].iov_base = buffers + i * room;
    vectors[i].iov_len = room;
    msghdr& h = headers[i].msg_hdr;
    h = msghdr{};
    h.msg_name = &peers[i];
    // Set anew for each call, because the system overwrites it with the length of the sender's
    // address.
    h.msg_namelen = sizeof peers[i];
    h.msg_iov = &vectors[i];
    h.msg_iovlen = 1;
    h.msg_control = control[i];
    h.msg_controllen = kControlRoom;
  }
  const int got = recvmmsg(Fd(s), headers, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (got <= 0) {
    // No datagrams and no error is reported as EAGAIN, so a result of 0 comes with an error set.
    error = got < 0 ? errno : EAGAIN;
    // No peer is named here; TakeSendErrors gives the one a report is about.
    out[0].Peer = TUDPAddress();
    return 0;
  }
  for (int i = 0; i < got; ++i) {
    msghdr& h = headers[i].msg_hdr;
    TUDPIncoming& in = out[i];
    in.Peer.Assign(&peers[i], h.msg_namelen);
    // Points into the caller's buffers without a copy, so it holds until they are filled again.
    in.Data = buffers + static_cast<size_t>(i) * room;
    in.Size = headers[i].msg_len;
    // The datagram was larger than room and its end is lost; Size is what was kept.
    in.Truncated = (h.msg_flags & MSG_TRUNC) != 0;
    ReadDestination(h, in.Local);
    if (drops == nullptr) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
        uint32_t counter = 0;
        std::memcpy(&counter, CMSG_DATA(c), sizeof counter);
        // The counter is a running total for the socket, not the drops since the last datagram.
        drops->Seen(counter);
      }
    }
  }
  return static_cast<size_t>(got);
}

#else  // one datagram per call

size_t SendDatagrams(Socket s, const TUDPOutgoing* datagrams, size_t count, int& error) {
  error = 0;
  for (size_t i = 0; i < count; ++i) {
    const TUDPOutgoing& d = datagrams[i];
    // A connected socket goes through send, as some systems refuse an address on one that is
    // connected.
    const ssize_t sent = d.Peer != nullptr
                             ? sendto(Fd(s), d.Data, d.Size, 0, Sa(*d.Peer), d.Peer->Length)
                             : send(Fd(s), d.Data, d.Size, 0);
    if (sent < 0 || static_cast<size_t>(sent) != d.Size) {
      // A short send leaves no errno of its own, so it gets EMSGSIZE, as in the batch form.
      error = sent < 0 ? errno : EMSGSIZE;
      return i;
    }
  }
  return count;
}

size_t ReceiveDatagrams(Socket s, char* buffers, size_t room, TUDPIncoming* out, size_t count,
                        TDropCount*, int& error) {
  error = 0;
  // Takes datagrams until the queue is empty: with 3 waiting and a count of 10, the fourth call
  // fails and the result is 3.
  for (size_t i = 0; i < count; ++i) {
    sockaddr_storage peer{};
    iovec vector{buffers + i * room, room};
    msghdr h{};
    h.msg_name = &peer;
    h.msg_namelen = sizeof peer;
    h.msg_iov = &vector;
    h.msg_iovlen = 1;
    const ssize_t got = recvmsg(Fd(s), &h, MSG_DONTWAIT);
    if (got < 0) {
      // A failure after the first datagram just ends the batch, and error stays 0 for those that
      // came.
      if (i == 0) {
        error = errno;
        out[0].Peer = TUDPAddress();
      }
      return i;
    }
    TUDPIncoming& in = out[i];
    in.Peer.Assign(&peer, h.msg_namelen);
    in.Data = buffers + i * room;
    in.Size = static_cast<size_t>(got);
    in.Truncated = (h.msg_flags & MSG_TRUNC) != 0;
  }
  return count;
}

#endif

}  // namespace os

}  // namespace kelvast
