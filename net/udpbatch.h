// Non-blocking UDP sockets that send and receive many datagrams per system call,
// for the requester that talks to many agents at once. The header is free of
// system headers; udpbatch_posix.cpp implements it (sendmmsg / recvmmsg where the
// system has them, one datagram per call elsewhere), udpbatch_win.cpp on Winsock 2
// (one datagram per call), udpbatch.cpp the addresses for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvast {

// An IPv4 or IPv6 address and port, held as the system's socket address.
struct TUdpAddress {
  alignas(8) unsigned char Storage[128] = {};
  uint32_t Length = 0;  // 0: no address

  // 4, 6, or 0 when empty.
  int Family() const;
  uint16_t Port() const;
  void SetPort(uint16_t port);
  // The address as numeric text, without the port.
  std::string Text() const;
  bool operator==(const TUdpAddress& other) const;
  // Copies a system socket address of length bytes (cut to the room there is).
  void Assign(const void* address, uint32_t length);
};

// An IPv4 address (host byte order) and port.
TUdpAddress MakeUdpAddress4(uint32_t address, uint16_t port);
// Resolves a host name or numeric address, IPv4 preferred; false when it does not.
bool ResolveUdpAddress(const std::string& host, uint16_t port, TUdpAddress& out);
// The same for a port given as text, and for binding when passive; every
// socket of the library resolves through this one function.
bool ResolveDatagramAddress(const std::string& host, const std::string& port, bool passive,
                            TUdpAddress& out);
// A hash of the address and port, for hash tables.
size_t HashUdpAddress(const TUdpAddress& address);

// What the other sockets of the library share of the system's addresses, held
// as bytes and a length, and of its socket handles, held as intptr_t:
// the numeric text of an address ("127.0.0.1", "fe80::1%eth0"), "0.0.0.0" when
// there is none or it has no text;
std::string SocketAddressText(const void* address, uint32_t length);
// its port, 0 when it has none;
int SocketAddressPort(const void* address, uint32_t length);
// whether two addresses have the same family, address and port;
bool SameSocketAddress(const void* a, const void* b);
// the port a socket is bound to, 0 when it has none.
int SocketLocalPort(intptr_t socket);
struct TUdpAddressHash {
  size_t operator()(const TUdpAddress& a) const { return HashUdpAddress(a); }
};

// One datagram to send; Data stays the caller's.
struct TUdpOutgoing {
  const TUdpAddress* Peer = nullptr;
  const char* Data = nullptr;
  size_t Size = 0;
};

// One datagram received, in the socket's own buffers (valid until the next Receive).
struct TUdpIncoming {
  TUdpAddress Peer;
  const char* Data = nullptr;
  size_t Size = 0;
  bool Truncated = false;  // larger than the buffer: the rest is lost
};

// An error the network reported for a datagram sent earlier (ICMP), read from the
// socket's error queue (on Windows, a "port unreachable" that a receive reported).
struct TUdpSendError {
  enum class Kind { PortUnreachable, Unreachable, Other } What = Kind::Other;
  int Code = 0;      // the system's error number
  TUdpAddress Peer;  // where the datagram went
  std::string Data;  // its first bytes, as far as the report holds them
};

class TUdpBatchSocket {
 public:
  // Outcome of Send besides success.
  static constexpr int WouldBlock = -1;

  TUdpBatchSocket() = default;
  ~TUdpBatchSocket();
  TUdpBatchSocket(const TUdpBatchSocket&) = delete;
  TUdpBatchSocket& operator=(const TUdpBatchSocket&) = delete;

  // Makes a non-blocking socket of the family (4 or 6) bound to an ephemeral port,
  // with send and receive buffers of about bufferBytes and error reports on. False
  // with LastError set on failure.
  bool Open(int family, int bufferBytes);
  bool IsOpen() const { return FHandle >= 0; }
  int Family() const { return FFamily; }
  // The receive buffer size the system granted.
  int ReceiveBufferBytes() const { return FReceiveBufferBytes; }

  // Sends datagrams from the start of the list; returns how many went. When fewer
  // than count went, LastError() tells why: WouldBlock (the socket is full: wait
  // for it to be writable) or the system's error number for datagram [result],
  // which cannot be sent (the caller skips it).
  size_t Send(const TUdpOutgoing* datagrams, size_t count);
  // Receives what is queued, up to the batch size; 0 when nothing is.
  size_t Receive(std::vector<TUdpIncoming>& out);
  // Reads the reports of the error queue; 0 when there are none.
  size_t ReceiveErrors(std::vector<TUdpSendError>& out);
  // Datagrams the system dropped because the receive buffer was full, as far
  // as the system counts them (0 where it does not).
  uint64_t KernelDrops() const { return FKernelDrops; }
  int LastError() const { return FLastError; }

  // Waits up to timeoutMs (0: just looks) until one of the sockets can be read
  // (or has errors queued) or, when wantWrite is set for it, written.
  static void Wait(TUdpBatchSocket* const* sockets, const bool* wantWrite, size_t count,
                   int timeoutMs);

 private:
  intptr_t FHandle = -1;  // the system's socket, -1 when none is open
  int FFamily = 0;
  int FLastError = 0;
  int FReceiveBufferBytes = 0;
  uint32_t FDropCounter = 0;  // the system's running count, wrapping at 32 bits
  bool FHaveDropCounter = false;
  uint64_t FKernelDrops = 0;
  std::vector<char> FBuffers;  // the receive batch's datagrams
  std::vector<char> FScratch;  // the system's per-call arrays
  // Windows: a receive reports a "port unreachable" with the peer only, so the
  // start of the last datagram sent to each peer is kept to name the request;
  // the reports wait here until ReceiveErrors.
  std::unordered_map<TUdpAddress, std::string, TUdpAddressHash> FLastSent;
  std::vector<TUdpSendError> FPendingErrors;
};

}  // namespace kelvast
