// What reading a small file does alike on every platform.
#include "net/file.h"

namespace kelvast {

std::string FileTooLargeText(const FileReadRules& rules) {
  return "it is larger than " + std::to_string(rules.MaxBytes) + " bytes";
}

bool FinishFileRead(std::string& data, size_t got, bool ok, const FileReadRules& rules,
                    std::string& error) {
  data.resize(got);
  if (ok && got > rules.MaxBytes) {
    // It grew while it was read.
    error = FileTooLargeText(rules);
    ok = false;
  }
  if (!ok) data.clear();
  return ok;
}

}  // namespace kelvast
