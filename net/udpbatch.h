// Non-blocking UDP sockets that send and receive many datagrams per system call,
// for the requester that talks to many agents at once (sendmmsg / recvmmsg where
// the system has them, one datagram per call elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/dropcount.h"
#include "net/udpaddress.h"

namespace kelvast {

// One datagram to send; Data stays the caller's.
struct TUDPOutgoing {
  const TUDPAddress* Peer = nullptr;
  const char* Data = nullptr;
  size_t Size = 0;
  // The local address to send from (on a socket that learns destinations);
  // null: the one the system chooses.
  const TUDPAddress* Local = nullptr;
};

// One datagram received, in the socket's own buffers (valid until the next Receive).
struct TUDPIncoming {
  TUDPAddress Peer;
  const char* Data = nullptr;
  size_t Size = 0;
  bool Truncated = false;  // larger than the buffer: the rest is lost
  // The local address it was sent to, on a socket that learns destinations
  // (its port is 0); empty otherwise.
  TUDPAddress Local;
};

// An error the network reported for a datagram sent earlier (ICMP), read from the
// socket's error queue (on Windows, a "port unreachable" that a receive reported).
struct TUDPSendError {
  enum class Kind { PortUnreachable, Unreachable, Other } What = Kind::Other;
  int Code = 0;      // the system's error number
  TUDPAddress Peer;  // where the datagram went
  std::string Data;  // its first bytes, as far as the report holds them
};

class TUDPBatchSocket {
 public:
  // Outcome of Send besides success.
  static constexpr int WouldBlock = -1;

  TUDPBatchSocket() = default;
  ~TUDPBatchSocket();
  TUDPBatchSocket(const TUDPBatchSocket&) = delete;
  TUDPBatchSocket& operator=(const TUDPBatchSocket&) = delete;

  // Makes a non-blocking socket of the family (4 or 6) bound to an ephemeral port,
  // with send and receive buffers of about bufferBytes and error reports on. IPv4
  // datagrams leave atomic (socketops.h) until one is sent that is too large for
  // that on every path. False with LastError set on failure.
  bool Open(int family, int bufferBytes);
  bool IsOpen() const { return FHandle >= 0; }
  int Family() const { return FFamily; }
  // The receive buffer size the system granted.
  int ReceiveBufferBytes() const { return FReceiveBufferBytes; }

  // Sends datagrams from the start of the list; returns how many went. When fewer
  // than count went, LastError() tells why: WouldBlock (the socket is full: wait
  // for it to be writable) or the system's error number for datagram [result],
  // which cannot be sent (the caller skips it; SocketFault tells an unreachable
  // destination, such as one without a route, from other failures).
  size_t Send(const TUDPOutgoing* datagrams, size_t count);
  // Receives what is queued, up to the batch size; 0 when nothing is.
  size_t Receive(std::vector<TUDPIncoming>& out);
  // The reports of the network's errors (the error queue is read when a send
  // or receive saw one reported, and now and then regardless); 0 when there
  // are none.
  size_t ReceiveErrors(std::vector<TUDPSendError>& out);
  // Datagrams the system dropped because the receive buffer was full, as far
  // as the system counts them (0 where it does not).
  uint64_t KernelDrops() const { return FDrops.Total; }
  int LastError() const { return FLastError; }

  // Waits up to timeoutMs (0: just looks) until one of the sockets can be read
  // (or has errors queued) or, when wantWrite is set for it, written.
  static void Wait(TUDPBatchSocket* const* sockets, const bool* wantWrite, size_t count,
                   int timeoutMs);

 private:
  // Moves the reports the system queued to FPendingErrors; gives how many.
  size_t TakeReports();
  // Turns a refusal a receive reported for a peer into a report, with the
  // start of the last datagram sent there (systems whose reports lack it).
  void ReportRefusal(const TUDPAddress& peer, int code);

  intptr_t FHandle = -1;  // the system's socket, -1 when none is open
  int FFamily = 0;
  int FLastError = 0;
  int FReceiveBufferBytes = 0;
  // An error of the network was reported (or may be queued still): the error
  // queue is worth a read. FQuietCalls counts the calls of ReceiveErrors.
  bool FReportsWaiting = true;
  uint32_t FQuietCalls = 0;
  // While every datagram sent was small, the system's own fragmentation
  // setting, replaced by atomic datagrams (socketops.h); -1 otherwise.
  int FFragmenting = -1;
  TDropCount FDrops;
  // The receive batch's datagrams: 4 MiB left unwritten until a datagram
  // arrives, so that only the pages used are ever touched.
  std::unique_ptr<char[]> FBuffers;
  // Where reports lack the datagram (Windows), the start of the last datagram
  // sent to each peer, to name the request a refusal is about.
  std::unordered_map<TUDPAddress, std::string, TUDPAddressHash> FLastSent;
  std::vector<TUDPSendError> FPendingErrors;  // reports not yet handed out
};

}  // namespace kelvast
