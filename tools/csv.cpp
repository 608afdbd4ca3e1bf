/*
 * Turns one text into a CSV field: plain text stays unchanged, while a"b becomes "a""b" with outer
 * quotes.
 */
#include "tools/csv.h"

namespace kelvast::tools {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace kelvast::tools
