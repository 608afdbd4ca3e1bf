// TUDPSocket on the system calls of socketops.h, alike on every platform. The
// network's errors for earlier sends (ICMP unreachables) reach the socket also
// while it is not connected, so that a refused port ends a wait for any sender too.
#include "net/udpsocket.h"

#include <chrono>

#include "net/socketops.h"

namespace kelvast {

TUDPSocket::TUDPSocket() = default;

TUDPSocket::~TUDPSocket() {
  os::CloseSocket(FSocket);
}

bool TUDPSocket::MakeSocket(int family) {
  FSocket = os::OpenDatagram(family, false, FLastError);
  if (FSocket < 0) return false;
  FFamily = family;
  FBound = false;
  FConnected = false;
  FHasLocalPort = false;
  FMayHoldErrors = false;
  os::ReportSendErrors(FSocket, family, true);
  return true;
}

void TUDPSocket::Bind(const std::string& ip, const std::string& port) {
  FLastError = 0;
  if (FSocket < 0 && ip == "0.0.0.0") return;
  // A socket that already has its local port keeps it: binding again could only
  // fail, so it is not tried.
  if (FSocket >= 0 && FHasLocalPort) return;
  TUDPAddress local;
  if (!ResolveUDPAddress(ip, port, true, local)) {
    FLastError = SockError::HostNotFound;
    return;
  }
  if (FSocket < 0 && !MakeSocket(local.Family())) return;
  // On a socket that is already bound this fails and the socket keeps its port.
  FLastError = os::BindSocket(FSocket, local);
  if (FLastError == 0) {
    FBound = true;
    FHasLocalPort = true;
  }
}

void TUDPSocket::Connect(const std::string& host, const std::string& port) {
  FLastError = 0;
  FRemote = TUDPAddress();
  if (!ResolveUDPAddress(host, port, false, FRemote)) {
    FRemote = TUDPAddress();
    FLastError = SockError::HostNotFound;
    return;
  }
  FTarget = FRemote;
  // A socket that connect made for the other address family is made afresh; one
  // bound to a particular interface keeps its family, and the send then fails.
  if (FSocket >= 0 && FFamily != FRemote.Family() && !FBound) {
    os::CloseSocket(FSocket);
    FSocket = os::kNoSocket;
  }
  if (FSocket < 0 && !MakeSocket(FRemote.Family())) return;
  if (ConnectFilter) {
    // Already aimed at this target (the usual case for a requester that is
    // reused): the association stands, and the kernel still filters senders.
    if (FConnected && FRemote == FAssociated) {
      DropStaleErrors();
      return;
    }
    FLastError = os::ConnectSocket(FSocket, FRemote);
    if (FLastError != 0) {
      os::DisconnectSocket(FSocket, FFamily);
      FConnected = false;
      return;
    }
    FConnected = true;
    FHasLocalPort = true;
    FAssociated = FRemote;
  } else if (FConnected) {
    // Dissolve the earlier association so that every sender reaches the socket.
    os::DisconnectSocket(FSocket, FFamily);
    FConnected = false;
  }
  DropStaleErrors();
}

void TUDPSocket::DropStaleErrors() {
  // Errors reported for earlier exchanges do not belong to this one. After a
  // receive that got a datagram none was pending, so there is nothing to clear.
  if (!FMayHoldErrors) return;
  os::ClearPendingErrors(FSocket);
  FMayHoldErrors = false;
}

void TUDPSocket::SendString(const std::string& data) {
  FLastError = 0;
  if (FRemote.Length == 0) {
    FLastError = SockError::HostNotFound;
    return;
  }
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return;
  }
  const TUDPOutgoing datagram{FConnected ? nullptr : &FRemote, data.data(), data.size()};
  os::SendDatagrams(FSocket, &datagram, 1, FLastError);
  FHasLocalPort = true;
  FMayHoldErrors = true;
}

std::string TUDPSocket::RecvPacket(int32_t timeoutMs) {
  FLastError = 0;
  if (FSocket < 0) {
    FLastError = SockError::NoSocket;
    return {};
  }
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs < 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  // One receive buffer for the socket's life: a datagram is copied out at its
  // own size, and the 64 KiB are not cleared for every receive.
  if (FReceiveBuffer.empty()) FReceiveBuffer.resize(65536);
  for (;;) {
    int wait = -1;
    if (!forever) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    int error = 0;
    const os::TWaitResult ready = os::WaitSockets(&FSocket, nullptr, 1, wait, error);
    if (ready == os::TWaitResult::Interrupted) continue;
    if (ready == os::TWaitResult::Failed) {
      FLastError = error;
      return {};
    }
    if (ready == os::TWaitResult::Timeout) {
      FLastError = SockError::Timeout;
      return {};
    }
    TUDPIncoming in;
    if (os::ReceiveDatagrams(FSocket, FReceiveBuffer.data(), FReceiveBuffer.size(), &in, 1, nullptr,
                             error) == 0) {
      const TSocketFault fault = SocketFault(error);
      if (fault == TSocketFault::WouldBlock || fault == TSocketFault::Interrupted) {
        // Readable for an error report without a pending error, or a datagram
        // gone again.
        if (os::TakeSendErrors(FSocket, nullptr, 1) == 0) continue;
        FLastError = SockError::ConnReset;
        return {};
      }
      // A refused or unreachable peer reported for an earlier send is ConnReset.
      os::ClearPendingErrors(FSocket);
      FMayHoldErrors = false;
      FLastError = fault == TSocketFault::Refused || fault == TSocketFault::Unreachable
                       ? SockError::ConnReset
                       : error;
      return {};
    }
    // A datagram that was queued before the socket was connected to the target
    // can still come from elsewhere: the filter drops it and waits on.
    if (FConnected && !(in.Peer == FTarget)) continue;
    FRemote = in.Peer;
    FMayHoldErrors = false;
    return std::string(in.Data, in.Size);
  }
}

std::string TUDPSocket::GetRemoteSinIP() const {
  return FRemote.Length != 0 ? FRemote.Text() : "0.0.0.0";
}

int TUDPSocket::GetRemoteSinPort() const {
  return FRemote.Port();
}

int TUDPSocket::GetLocalSinPort() const {
  return os::LocalAddress(FSocket).Port();
}

}  // namespace kelvast
