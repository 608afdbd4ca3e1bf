// The host's identity on Windows: the computer name and the machine GUID from
// the registry.
#include "net/host.h"

#include <windows.h>

#include <string>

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

}  // namespace kelvast
