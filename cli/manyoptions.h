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

// Reads the arguments after "scan" or "poll". envPassword and envPrivPassword
// are the values of KELVAST_SNMP_PASSWORD and KELVAST_SNMP_PRIV_PASSWORD
// (nullptr when unset); -A and -X take precedence over them.
ParsedManyCommandLine ParseManyCommandLine(bool poll, const std::vector<std::string>& args,
                                           const char* envPassword,
                                           const char* envPrivPassword = nullptr);

// The usage text of scan and poll, ending in a line break.
std::string ManyUsageText();

}  // namespace kelvast::cli
