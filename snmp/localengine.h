// Our own SNMP engine: the authoritative engine of the version-3 traps we send
// and of the version-3 informs sent to us (RFC 3411, RFC 3414).
#pragma once

#include <cstdint>
#include <string>

#include "net/udpaddress.h"

namespace kelvast {

// An engine ID in the form of RFC 3411 (first bit set, an enterprise number,
// format 5 "octets"), derived from this host's identity: the same on every run
// on one machine, different between machines.
std::string DefaultEngineID();

// The engine ID of an engine known by its address (a simulated device): the
// RFC 3411 form of an IPv4 (format 1) or IPv6 (format 2) address, so that the
// ID tells which address it belongs to. DefaultEngineID() for an empty address.
std::string AddressEngineID(const TUDPAddress& address);

// Boots and time of our engine. No state is kept between runs, so the time is
// counted from a fixed moment on the wall clock (the start of 2024, UTC) with
// boots 1: every run of the program on one machine tells the same clock, and a
// receiver sees it move forward as RFC 3414 expects.
constexpr int32_t kLocalEngineBoots = 1;
int32_t LocalEngineTime();

// True when text is a valid engine ID: 5 to 32 bytes (RFC 3411).
bool ValidEngineID(const std::string& id);

}  // namespace kelvast
