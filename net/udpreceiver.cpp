// TUDPReceiver on the system calls of socketops.h, alike on every platform.
#include "net/udpreceiver.h"

#include <algorithm>

#include "net/socketops.h"
#include "net/udpbatch.h"

namespace kelvast {

namespace {

// The largest datagram UDP can carry.
constexpr size_t kMaxDatagram = 65536;
// The most datagrams one ReceiveBatch takes.
constexpr size_t kMaxBatch = 64;

}  // namespace

TUDPReceiver::TUDPReceiver() = default;

TUDPReceiver::~TUDPReceiver() {
  os::CloseSocket(FSocket);
}

bool TUDPReceiver::Bind(const std::string& address, const std::string& port) {
  FLastError = 0;
  TUDPAddress local;
  if (!ResolveUDPAddress(address, port, true, local)) {
    FLastError = SockError::HostNotFound;
    return false;
  }
  os::CloseSocket(FSocket);
  FSocket = os::OpenDatagram(local.Family(), false, FLastError);
  if (FSocket < 0) return false;
  if (local.Family() == 6) os::SetIPv6Only(FSocket);
  // An answer to a sender that went away must not make the next receive fail.
  os::ReportSendErrors(FSocket, local.Family(), false);
  os::CountDrops(FSocket);
  FDrops = TDropCount();
  FLastError = os::BindSocket(FSocket, local);
  if (FLastError != 0) {
    os::CloseSocket(FSocket);
    FSocket = os::kNoSocket;
    return false;
  }
  return true;
}

int TUDPReceiver::SetReceiveBuffer(int bytes) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return 0;
  }
  return os::SetReceiveBuffer(FSocket, bytes, FLastError);
}

bool TUDPReceiver::LearnDestinations() {
  FLastError = FSocket < 0 ? SockError::NoSocket
                           : os::LearnDestinations(FSocket, os::LocalAddress(FSocket).Family());
  return FLastError == 0;
}

TUDPReceiver::Wait TUDPReceiver::Receive(std::string& data, TUDPAddress& from, int32_t timeoutMs,
                                         TUDPAddress* local) {
  const Wait wait = ReceiveBatch(FOne, 1, timeoutMs);
  if (wait != Wait::Datagram) {
    data.clear();
    return wait;
  }
  from = FOne[0].Peer;
  if (local != nullptr) *local = FOne[0].Local;
  data.assign(FOne[0].Data, FOne[0].Size);
  return wait;
}

TUDPReceiver::Wait TUDPReceiver::ReceiveBatch(std::vector<TUDPIncoming>& out, size_t max,
                                              int32_t timeoutMs) {
  FLastError = 0;
  out.clear();
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return Wait::Failed;
  }
  max = std::clamp<size_t>(max, 1, kMaxBatch);
  if (FBuffer.size() < max * kMaxDatagram) FBuffer.resize(max * kMaxDatagram);
  TUDPIncoming in[kMaxBatch];
  for (;;) {
    // Datagrams already queued are taken at once; the wait comes only when the
    // queue is empty, so a busy receiver makes one system call per batch.
    int error = 0;
    const size_t got =
        os::ReceiveDatagrams(FSocket, FBuffer.data(), kMaxDatagram, in, max, &FDrops, error);
    for (size_t i = 0; i < got; ++i)
      if (!in[i].Truncated) out.push_back(in[i]);
    if (!out.empty()) return Wait::Datagram;
    if (got != 0) continue;
    const TSocketFault fault = SocketFault(error);
    if (fault == TSocketFault::Interrupted) return Wait::Interrupted;
    // Errors the system reports for answers sent earlier (an ICMP unreachable
    // from a sender that went away) belong to no datagram: they are passed over.
    if (fault != TSocketFault::WouldBlock && fault != TSocketFault::Refused &&
        fault != TSocketFault::Unreachable) {
      FLastError = error;
      return Wait::Failed;
    }
    const os::TWaitResult ready = os::WaitSockets(&FSocket, nullptr, 1, timeoutMs, error);
    if (ready != os::TWaitResult::Ready) {
      if (ready == os::TWaitResult::Interrupted) return Wait::Interrupted;
      if (ready == os::TWaitResult::Timeout) return Wait::Timeout;
      FLastError = error;
      return Wait::Failed;
    }
  }
}

size_t TUDPReceiver::SendBatch(const TUDPOutgoing* datagrams, size_t count) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return 0;
  }
  return os::SendDatagrams(FSocket, datagrams, count, FLastError);
}

bool TUDPReceiver::SendTo(const std::string& data, const TUDPAddress& to,
                          const TUDPAddress* local) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return false;
  }
  const TUDPOutgoing datagram{&to, data.data(), data.size(), local};
  return os::SendDatagrams(FSocket, &datagram, 1, FLastError) == 1;
}

int TUDPReceiver::LocalPort() const {
  return os::LocalAddress(FSocket).Port();
}

}  // namespace kelvast
