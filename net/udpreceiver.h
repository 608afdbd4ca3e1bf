// A UDP socket bound to a local address and port that takes datagrams from any
// sender and can answer each one: what a trap and inform receiver listens on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/dropcount.h"
#include "net/socketerror.h"
#include "net/udpaddress.h"
#include "net/udpbatch.h"

namespace kelvast {

class TUDPReceiver {
 public:
  enum class Wait { Datagram, Timeout, Interrupted, Failed };

  TUDPReceiver();
  ~TUDPReceiver();
  TUDPReceiver(const TUDPReceiver&) = delete;
  TUDPReceiver& operator=(const TUDPReceiver&) = delete;

  // Binds to a numeric address ("0.0.0.0", "::", "127.0.0.1", "::1"; a host name
  // also resolves) and a port ("0" lets the system choose). An IPv6 socket bound
  // to "::" takes IPv6 datagrams only. False with LastError set on failure.
  bool Bind(const std::string& address, const std::string& port);
  // Asks for a receive buffer of this many bytes (the system may grant more or
  // less, up to its limit); gives the size it granted, 0 on failure.
  int SetReceiveBuffer(int bytes);
  // After Bind: has each datagram tell the local address it was sent to, so
  // that one socket bound to every address answers from the address asked
  // (many simulated agents on one port). False with LastError set where the
  // system cannot (on Windows, not yet).
  bool LearnDestinations();
  // Waits up to timeoutMs (-1: no limit) for one datagram and stores it in data
  // (reusing its storage) and its sender in from; local (when not null)
  // receives the address it was sent to, once LearnDestinations is on (empty
  // otherwise). A signal that arrives while waiting ends the wait with
  // Interrupted.
  Wait Receive(std::string& data, TUDPAddress& from, int32_t timeoutMs,
               TUDPAddress* local = nullptr);
  // The datagrams queued, up to max (at most 64) at once, after waiting up to
  // timeoutMs for the first: each in out, its data in the receiver's buffer
  // until the next receive. Truncated ones are passed over.
  Wait ReceiveBatch(std::vector<TUDPIncoming>& out, size_t max, int32_t timeoutMs);
  // Sends datagrams (each to its Peer, from its Local when given) with as few
  // system calls as the system allows; gives how many went, with LastError
  // set for the first that did not.
  size_t SendBatch(const TUDPOutgoing* datagrams, size_t count);
  // Sends one datagram to a peer, from the local address when one is given
  // (once LearnDestinations is on); false with LastError set on failure.
  bool SendTo(const std::string& data, const TUDPAddress& to, const TUDPAddress* local = nullptr);

  // Datagrams the system dropped because the receive buffer was full, as far
  // as it counts them (0 where it does not); told as the next datagram comes.
  uint64_t KernelDrops() const { return FDrops.Total; }
  // The port the socket is bound to, 0 when it is not.
  int LocalPort() const;
  // The system's error number of the last failed operation, 0 after success.
  int LastError() const { return FLastError; }

 private:
  intptr_t FSocket = -1;  // the system's socket handle, -1 when none is made
  int FLastError = 0;
  std::vector<char> FBuffer;  // the datagrams of a batch, 64 KiB each
  std::vector<TUDPIncoming> FOne;
  TDropCount FDrops;
};

}  // namespace kelvast
