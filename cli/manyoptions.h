// The command lines of scan and poll.
#pragma once

#include <string>
#include <vector>

#include "cli/manyagents.h"

namespace kelvast::cli {

struct ParsedManyCommandLine {
  enum class Kind { Run, Help, Error } What = Kind::Error;
  bool Poll = false;
  ManyOptions Opts;
  std::string Error;
};

// Reads the arguments after "scan" or "poll". envPassword is the value of
// KELVAST_SNMP_PASSWORD (nullptr when unset); -A takes precedence over it.
ParsedManyCommandLine ParseManyCommandLine(bool poll, const std::vector<std::string>& args,
                                           const char* envPassword);

// The usage text of scan and poll, ending in a line break.
std::string ManyUsageText();

}  // namespace kelvast::cli
