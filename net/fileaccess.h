// What the system says about who may read a file.
#pragma once

#include <string>

namespace kelvast {

// True when users other than the file's owner may read or write it by its
// mode bits; false when it has none (Windows, where the file's access list
// decides) or cannot be looked at.
bool OthersMayAccess(const std::string& path);

}  // namespace kelvast
