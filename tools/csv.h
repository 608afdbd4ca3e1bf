// Comma-separated values (RFC 4180) as the exports write them.
#pragma once

#include <string>
#include <string_view>

namespace kelvast::tools {

// One field: as it is, or in double quotes (with its quotes doubled) when it
// holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

}  // namespace kelvast::tools
