// TUDPBatchSocket on the system calls of socketops.h, alike on every platform.
#include "net/udpbatch.h"

#include <algorithm>

#include "net/socketerror.h"
#include "net/socketops.h"

namespace kelvast {

namespace {

constexpr size_t kBatch = 64;
constexpr size_t kDatagramRoom = 65536;
// How much of a sent datagram a report keeps, and for how many peers at most
// (where the system's reports lack it); past that the record starts afresh (a
// refusal from a peer then only times out).
constexpr size_t kReportBytes = 512;
constexpr size_t kMaxPeersKept = 65536;
// Stale reports one Send or Receive call passes over before it stops.
constexpr size_t kMaxReportsPerCall = 4096;
// The largest datagram sent unfragmentable: it fits in 576 octets behind the
// largest IP header (60) and the UDP header (8), below the smallest path MTU
// Linux ever assumes (552 octets, route/min_pmtu, less the headers).
constexpr size_t kAtomicMax = 508;

}  // namespace

TUDPBatchSocket::~TUDPBatchSocket() {
  os::CloseSocket(FHandle);
}

bool TUDPBatchSocket::Open(int family, int bufferBytes) {
  FHandle = os::OpenDatagram(family, true, FLastError);
  if (FHandle < 0) return false;
  FFamily = family;
  int error = 0;
  FReceiveBufferBytes = os::SetReceiveBuffer(FHandle, bufferBytes, error);
  os::SetSendBuffer(FHandle, bufferBytes);
  os::ReportSendErrors(FHandle, family, true);
  os::CountDrops(FHandle);
  FFragmenting = os::MakeDatagramsAtomic(FHandle, family);
  // An ephemeral port now: Windows receives nothing on a socket before it is
  // bound, which elsewhere the first send would do.
  TUDPAddress any;
  ResolveUDPAddress(family == 6 ? "::" : "0.0.0.0", "0", true, any);
  os::BindSocket(FHandle, any);
  if (!FBuffers) FBuffers.reset(new char[kBatch * kDatagramRoom]);
  FLastError = 0;
  return true;
}

size_t TUDPBatchSocket::TakeReports() {
  return os::TakeSendErrors(FHandle, &FPendingErrors, kBatch);
}

void TUDPBatchSocket::ReportRefusal(const TUDPAddress& peer, int code) {
  const auto sent = FLastSent.find(peer);
  if (sent == FLastSent.end()) return;
  TUDPSendError report;
  report.What = TUDPSendError::Kind::PortUnreachable;
  report.Code = code;
  report.Peer = peer;
  report.Data = sent->second;
  FPendingErrors.push_back(std::move(report));
}

size_t TUDPBatchSocket::Send(const TUDPOutgoing* datagrams, size_t count) {
  FLastError = 0;
  if (FFragmenting >= 0)
    for (size_t i = 0; i < count; ++i)
      if (datagrams[i].Size > kAtomicMax) {
        // From now on the system fragments what the path needs, as it would
        // have from the start.
        os::RestoreFragmenting(FHandle, FFragmenting);
        FFragmenting = -1;
        break;
      }
  const bool keep = !os::ReportsCarryDatagram();
  size_t done = 0;
  size_t reported = 0;
  while (done < count) {
    int error = 0;
    const size_t sent = os::SendDatagrams(FHandle, datagrams + done, count - done, error);
    for (size_t i = done; keep && i < done + sent; ++i) {
      const TUDPOutgoing& d = datagrams[i];
      if (FLastSent.size() >= kMaxPeersKept && FLastSent.find(*d.Peer) == FLastSent.end())
        FLastSent.clear();
      FLastSent[*d.Peer].assign(d.Data, std::min(d.Size, kReportBytes));
    }
    done += sent;
    if (done == count) break;
    const TSocketFault fault = SocketFault(error);
    if (fault == TSocketFault::Interrupted) continue;
    if (fault == TSocketFault::Refused || fault == TSocketFault::Unreachable)
      FReportsWaiting = true;
    // An ICMP error for an earlier datagram is also reported once by the next
    // call, which then sends nothing: the call is made again. A refusal is
    // always such a report; "unreachable" is one when the report waits in the
    // error queue, and otherwise the system's own answer for this datagram (no
    // route to it), which sending again would only repeat.
    const bool stale =
        fault == TSocketFault::Refused || (fault == TSocketFault::Unreachable && TakeReports() > 0);
    if (stale && ++reported < kMaxReportsPerCall) continue;
    FLastError = fault == TSocketFault::WouldBlock ? WouldBlock : error;
    return done;
  }
  return done;
}

size_t TUDPBatchSocket::Receive(std::vector<TUDPIncoming>& out) {
  out.resize(kBatch);
  size_t got = 0;
  size_t reported = 0;
  while (got < kBatch) {
    int error = 0;
    const size_t n =
        os::ReceiveDatagrams(FHandle, FBuffers.get() + got * kDatagramRoom, kDatagramRoom,
                             out.data() + got, kBatch - got, &FDrops, error);
    got += n;
    if (n > 0) break;  // the queue is read to its end, or the batch is full
    const TSocketFault fault = SocketFault(error);
    // A report of an earlier send can come in place of data; where the system
    // names only the peer, it is kept with the datagram last sent there.
    if (fault == TSocketFault::Refused || fault == TSocketFault::Unreachable)
      FReportsWaiting = true;
    if (fault == TSocketFault::Refused && out[got].Peer.Length != 0)
      ReportRefusal(out[got].Peer, error);
    if ((fault == TSocketFault::Refused || fault == TSocketFault::Unreachable ||
         fault == TSocketFault::Interrupted) &&
        ++reported < kMaxReportsPerCall)
      continue;
    break;
  }
  out.resize(got);
  return got;
}

size_t TUDPBatchSocket::ReceiveErrors(std::vector<TUDPSendError>& out) {
  // The system reports a queued error once to the next send or receive (as
  // the error of that call): the queue is read after such a report, until a
  // read leaves it empty, and every kBatch-th time regardless. A read of an
  // empty queue is a system call like any other, and a requester asks after
  // every batch of answers.
  if (FReportsWaiting || ++FQuietCalls % kBatch == 0) FReportsWaiting = TakeReports() == kBatch;
  out.clear();
  out.swap(FPendingErrors);
  return out.size();
}

void TUDPBatchSocket::Wait(TUDPBatchSocket* const* sockets, const bool* wantWrite, size_t count,
                           int timeoutMs) {
  os::Socket handles[8];
  bool writes[8];
  size_t n = 0;
  for (size_t i = 0; i < count && n < 8; ++i) {
    if (sockets[i] == nullptr || sockets[i]->FHandle < 0) continue;
    handles[n] = sockets[i]->FHandle;
    writes[n] = wantWrite[i];
    ++n;
  }
  int error = 0;
  os::WaitSockets(handles, writes, n, timeoutMs, error);
}

}  // namespace kelvast
