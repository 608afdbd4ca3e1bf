/*
 * Hands out the process's one name lock, held until the returned object dies.
 */
#include "workbench/names.h"

namespace kelvast::workbench {

std::unique_lock<std::recursive_mutex> LockNames() {
  static std::recursive_mutex mutex;
  return std::unique_lock<std::recursive_mutex>(mutex);
}

}  // namespace kelvast::workbench
