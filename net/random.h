// Unpredictable numbers from the system's cryptographic generator, for salts
// and message identifiers.
#pragma once

#include <cstdint>

namespace kelvast {

uint64_t RandomNumber();

}  // namespace kelvast
