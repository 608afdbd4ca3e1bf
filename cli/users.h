// The version-3 users of the commands that answer (listen, simulate): the one
// named with -u, -l, -a, -A, -x, -X and those of a users file, one a line:
//   USER LEVEL [AUTH-PROTOCOL PASSPHRASE [PRIV-PROTOCOL PASSPHRASE]]
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "snmp/usm.h"
#include "tools/options.h"

namespace kelvast::cli {

using namespace tools;  // the command line is written over the tools

// Reads a users file. Refuses, with file and line, what would be taken
// wrongly in silence: a user named twice (also in alreadyNamed), an empty or
// over-long name, a byte-order mark; and a file that is no regular file or is
// too large.
bool ReadUsersFile(const std::string& path, const std::vector<TV3User>& alreadyNamed,
                   std::vector<TV3User>& users, std::string& error);

// The users the options give: -u's (when named), then the users file's. A
// users file that others may read is warned of on err.
bool ServedUsers(const Options& o, std::vector<TV3User>& users, std::ostream& err,
                 std::string& error);

}  // namespace kelvast::cli
