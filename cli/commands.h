// The six commands of kelvast-snmp, run with parsed options.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace kelvast::cli {

// Runs the command: bindings go to out, every message to err (each line starts
// with "kelvast-snmp: "). When errIsTerminal is true, a walk shows a running
// count of the objects read on err. Returns the exit status (ExitCode).
int RunCommand(const Options& options, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace kelvast::cli
