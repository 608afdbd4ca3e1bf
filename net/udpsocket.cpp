// What TUDPSocket does alike on every platform: resolving, and its addresses.
#include "net/udpsocket.h"

#include <cstring>

#include "net/udpbatch.h"

namespace kelvast {

int TUDPSocket::Resolve(const std::string& host, const std::string& port, bool passive,
                        TSockAddrBytes& address, uint32_t& length) {
  TUdpAddress found;
  if (!ResolveDatagramAddress(host, port, passive, found) || found.Length > sizeof address.Bytes)
    return SockError::HostNotFound;
  address = TSockAddrBytes();
  std::memcpy(address.Bytes, found.Storage, found.Length);
  length = found.Length;
  return 0;
}

std::string TUDPSocket::GetRemoteSinIP() const {
  return FRemoteValid ? SocketAddressText(FRemote.Bytes, FRemoteLen) : "0.0.0.0";
}

int TUDPSocket::GetRemoteSinPort() const {
  return FRemoteValid ? SocketAddressPort(FRemote.Bytes, FRemoteLen) : 0;
}

int TUDPSocket::GetLocalSinPort() const {
  return SocketLocalPort(FSocket);
}

}  // namespace kelvast
