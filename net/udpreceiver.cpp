// What TUDPReceiver and TUDPPeer do alike on every platform: their addresses.
#include "net/udpreceiver.h"

#include "net/udpbatch.h"

namespace kelvast {

std::string TUDPPeer::IP() const {
  return SocketAddressText(Address, Length);
}

int TUDPPeer::Port() const {
  return SocketAddressPort(Address, Length);
}

int TUDPReceiver::LocalPort() const {
  return SocketLocalPort(FSocket);
}

}  // namespace kelvast
