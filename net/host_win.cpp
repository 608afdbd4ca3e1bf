// The host's identity and addresses on Windows: the computer name and the
// machine GUID from the registry; the route's local address from a connected
// datagram socket.
#include "net/host.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "net/winsock_win.h"

namespace kelvast {

std::string HostIdentity() {
  std::string identity;
  char name[256] = {};
  DWORD size = sizeof name - 1;
  if (GetComputerNameExA(ComputerNameDnsHostname, name, &size)) identity = name;
  char guid[64] = {};
  DWORD guidSize = sizeof guid;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                   RRF_RT_REG_SZ, nullptr, guid, &guidSize) == ERROR_SUCCESS) {
    identity += '/';
    identity += guid;
  }
  return identity;
}

std::string LocalIPv4Towards(const std::string& host, const std::string& port) {
  if (!WinsockStarted()) return "0.0.0.0";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr)
    return "0.0.0.0";
  std::string result = "0.0.0.0";
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s != INVALID_SOCKET) {
    // Connecting a datagram socket sends nothing; it only picks the route and so
    // the local address.
    sockaddr_in local{};
    int len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (connect(s, list->ai_addr, static_cast<int>(list->ai_addrlen)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
      result = text;
    closesocket(s);
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace kelvast
