// The system calls under the library's sockets, one source per platform
// (socketops_posix.cpp, socketops_win.cpp); TUDPSocket, TUDPReceiver and
// TUDPBatchSocket are written once above them. Errors come back as the
// system's numbers, which SocketFault (socketerror.h) reads the same way on
// every platform. Internal to the library: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/dropcount.h"
#include "net/udpaddress.h"
#include "net/udpbatch.h"

namespace kelvast::os {

// A system socket as the classes hold it; kNoSocket when there is none.
using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// True when the system's socket library is ready (Windows starts Winsock once).
bool SocketsReady();

// Makes a UDP socket of the family (4 or 6), not inherited by programs started
// from this one; kNoSocket with error set on failure. A non-blocking socket
// never waits in a send or receive.
Socket OpenDatagram(int family, bool nonBlocking, int& error);
void CloseSocket(Socket s);
// 0 or the system's error number.
int BindSocket(Socket s, const TUDPAddress& local);
int ConnectSocket(Socket s, const TUDPAddress& remote);
// Dissolves a datagram socket's association, so that every sender reaches it.
void DisconnectSocket(Socket s, int family);
// The address a socket is bound to; empty when it has none.
TUDPAddress LocalAddress(Socket s);
// An IPv6 socket takes IPv6 datagrams only.
void SetIPv6Only(Socket s);
// Asks for buffers of about bytes (past the system's ceiling where privileges
// allow); gives the receive buffer size granted, 0 when it cannot be read.
int SetReceiveBuffer(Socket s, int bytes, int& error);
void SetSendBuffer(Socket s, int bytes);
// Whether the network's errors for datagrams sent earlier (ICMP unreachables)
// are reported on the socket, also while it is not connected.
void ReportSendErrors(Socket s, int family, bool on);
// IPv4 on Linux: datagrams leave with "don't fragment" set whatever the path's
// MTU (as the system's default sets it on those that fit the path) and
// without an identification, which the default draws for each datagram from
// a hashed table every socket shares (RFC 6864: a datagram that is never
// fragmented needs none). For datagrams small enough for any path only:
// RestoreFragmenting before a larger one. Gives the setting replaced, or -1
// when nothing changed (elsewhere, or the system refused).
int MakeDatagramsAtomic(Socket s, int family);
void RestoreFragmenting(Socket s, int previous);
// Has the system tell, with each datagram received, how many it dropped for a
// full receive buffer (where it counts them).
void CountDrops(Socket s);
// Has the system tell, with each datagram received, the local address it was
// sent to (TUDPIncoming::Local), and lets a send name the local address it
// leaves from (TUDPOutgoing::Local): one socket bound to every address then
// answers from the address each request was sent to. 0 or the system's error
// number (where the system cannot, a "not supported").
int LearnDestinations(Socket s, int family);

enum class TWaitResult { Ready, Timeout, Interrupted, Failed };
// Waits up to timeoutMs (-1: no limit; 0: just looks) until one of the
// sockets can be read (or has an error to report) or, where wantWrite is set
// for it (wantWrite may be null), written. With no socket it sleeps.
TWaitResult WaitSockets(const Socket* sockets, const bool* wantWrite, size_t count, int timeoutMs,
                        int& error);

// Sends datagrams from the start of the list (to each one's Peer; to the
// connected address when Peer is null); gives how many went, with error set
// for the first that did not.
size_t SendDatagrams(Socket s, const TUDPOutgoing* datagrams, size_t count, int& error);
// Receives what is queued without waiting, up to count datagrams; datagram i
// lands at buffers + i * room. Gives how many came, with error set when none
// did (a report of an earlier send can stand in place of data: the peer it
// names, where the system names one, is then in out[0].Peer).
size_t ReceiveDatagrams(Socket s, char* buffers, size_t room, TUDPIncoming* out, size_t count,
                        TDropCount* drops, int& error);
// True when the system keeps the network's reports with the start of the
// datagram each is about (an error queue), so that TakeSendErrors names it.
bool ReportsCarryDatagram();
// Moves up to max queued reports to out (when out is not null); gives how many.
size_t TakeSendErrors(Socket s, std::vector<TUDPSendError>* out, size_t max);
// Drops every error the system holds for earlier sends.
void ClearPendingErrors(Socket s);

}  // namespace kelvast::os
