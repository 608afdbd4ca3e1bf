// TUDPReceiver on the system calls of socketops.h, alike on every platform.
#include "net/udpreceiver.h"

#include "net/socketops.h"
#include "net/udpbatch.h"

namespace kelvast {

namespace {

// The largest datagram UDP can carry.
constexpr size_t kMaxDatagram = 65536;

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
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return Wait::Failed;
  }
  if (FBuffer.empty()) FBuffer.resize(kMaxDatagram);
  for (;;) {
    // A datagram already queued is taken at once; the wait comes only when the
    // queue is empty, so a busy receiver makes one system call per datagram.
    TUDPIncoming in;
    int error = 0;
    if (os::ReceiveDatagrams(FSocket, FBuffer.data(), FBuffer.size(), &in, 1, &FDrops, error) ==
        1) {
      from = in.Peer;
      if (local != nullptr) *local = in.Local;
      data.assign(in.Data, in.Size);
      return Wait::Datagram;
    }
    const TSocketFault fault = SocketFault(error);
    if (fault == TSocketFault::Interrupted) {
      data.clear();
      return Wait::Interrupted;
    }
    // Errors the system reports for answers sent earlier (an ICMP unreachable
    // from a sender that went away) belong to no datagram: they are passed over.
    if (fault != TSocketFault::WouldBlock && fault != TSocketFault::Refused &&
        fault != TSocketFault::Unreachable) {
      FLastError = error;
      data.clear();
      return Wait::Failed;
    }
    const os::TWaitResult ready = os::WaitSockets(&FSocket, nullptr, 1, timeoutMs, error);
    if (ready != os::TWaitResult::Ready) {
      data.clear();
      if (ready == os::TWaitResult::Interrupted) return Wait::Interrupted;
      if (ready == os::TWaitResult::Timeout) return Wait::Timeout;
      FLastError = error;
      return Wait::Failed;
    }
  }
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
