// The built-in names as the build generates them from builtin.mibdata
// (gen_builtin.cmake): ready-made objects, textual conventions resolved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mib/mib.h"

namespace kelvast::mib {

extern const MibObject kBuiltinObjects[];
extern const size_t kBuiltinObjectCount;
// The objects' positions in the order of their identifiers, and of their names.
extern const uint16_t kBuiltinByOid[];
extern const uint16_t kBuiltinByName[];

}  // namespace kelvast::mib
