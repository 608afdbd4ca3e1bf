// What identifies this machine, for names that must stay the same from one run
// to the next on one host and differ between hosts.
#pragma once

#include <string>

namespace kelvast {

// The host name and, where the system has one, its machine identity, as one
// text; empty when neither is known.
std::string HostIdentity();

}  // namespace kelvast
