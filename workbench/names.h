// The name table of the process is the one below both front ends (tools/names.h). The
// workers that format rows and the window that looks names up take turns
// through this lock: the table builds its look-up indexes when first asked.
#pragma once

#include <mutex>

namespace kelvast::workbench {

std::unique_lock<std::recursive_mutex> LockNames();

}  // namespace kelvast::workbench
