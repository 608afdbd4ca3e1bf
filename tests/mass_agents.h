// The rules of the many-agent responder (mass_responder.cpp), shared with the
// tests that check what a scan of it finds: which addresses of its range exist,
// which of them answer from a wrong address, and what each one says.
#pragma once

#include <cstdint>
#include <string>

namespace MassAgents {

inline const std::string Community = "meadow";
inline const std::string SysDescrOid = "1.3.6.1.2.1.1.1.0";
inline const std::string SysUpTimeOid = "1.3.6.1.2.1.1.3.0";
inline const std::string SysNameOid = "1.3.6.1.2.1.1.5.0";
// Replies "from a wrong address" come from the asked address with its second
// octet replaced by this one (127.1.x.y answers from 127.3.x.y).
constexpr uint32_t WrongSecondOctet = 3;

// A well-mixed 32-bit hash of an address (host byte order), so that a share of
// the range picks addresses spread over all of it.
inline uint32_t Mix(uint32_t x, uint32_t salt) {
  x ^= salt * 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// True when the agent at this address exists: permille of the addresses do.
inline bool Exists(uint32_t address, uint32_t permille) {
  return Mix(address, 1) % 1000u < permille;
}

// True when the agent at this address answers from a wrong address.
inline bool AnswersFromWrongAddress(uint32_t address, uint32_t permille) {
  return Mix(address, 2) % 1000u < permille;
}

inline std::string DottedQuad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// sysDescr.0 of the agent at this address.
inline std::string SysDescr(uint32_t address) {
  return "Kelvast mass agent " + DottedQuad(address);
}

}  // namespace MassAgents
