// kelvast-snmp: the command-line companion of the window, for scripted checks
// and for reading more than one object.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "tools/names.h"
#include "tools/options.h"

using namespace kelvast::cli;

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(true);
  // Output to a file or a pipe goes in 64 KiB writes rather than the default
  // 4 KiB: a scan or a walk writes megabytes. Commands that stream (listen,
  // poll) flush where a reader needs it.
  static char outBuffer[1 << 16];
  if (isatty(STDOUT_FILENO) != 1) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedCommandLine parsed = ParseCommandLine(std::move(args), std::getenv("KELVAST_SNMP_PASSWORD"),
                                              std::getenv("KELVAST_SNMP_PRIV_PASSWORD"));
  if (parsed.What == ParsedCommandLine::Kind::Run) {
    // The arguments are read now, under the MIB options.
    parsed.Error = CheckCommandLine(parsed.Opts);
    if (!parsed.Error.empty()) parsed.What = ParsedCommandLine::Kind::Error;
  }
  switch (parsed.What) {
    case ParsedCommandLine::Kind::Help:
      std::cout << UsageText();
      return ExitCode::Ok;
    case ParsedCommandLine::Kind::Version:
      std::cout << VersionText();
      return ExitCode::Ok;
    case ParsedCommandLine::Kind::Error:
      std::cerr << "kelvast-snmp: " << parsed.Error << " (kelvast-snmp -h for help)\n";
      return ExitCode::Usage;
    case ParsedCommandLine::Kind::Run:
      break;
  }
  // MIB files asked for are read now, so that their warnings come first.
  if (!PrepareNames(std::cerr, isatty(STDERR_FILENO) == 1)) return ExitCode::Usage;
  try {
    return RunCommand(parsed.Opts, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
  } catch (const std::exception& e) {
    // What no command can mend (libcrypto missing, no memory): said, not a crash.
    std::cout.flush();
    std::cerr << "kelvast-snmp: " << e.what() << '\n';
    return ExitCode::NoAnswer;
  }
}
