// Writes the bash completion of kelvast-snmp: its template with the commands
// and options filled in from the option table, at build time.
//
//   kelvast-snmp-completion TEMPLATE OUTPUT
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "tools/options.h"

using namespace kelvast::cli;

namespace {

std::string Name(const OptionRow& row, bool longName) {
  return longName ? std::string("--") + row.Long : std::string("-") + row.Letter;
}

// Every name of the options that one of these commands takes (all commands
// when none is given yet), -C and -T as their letters.
std::string OptionsOf(CommandSet commands) {
  std::string text;
  const auto applies = [&](CommandSet rowCommands) { return (rowCommands & commands) != 0; };
  for (const OptionRow& row : OptionTable()) {
    if (row.Letter == 'C' || row.Letter == 'T') {
      std::set<std::string> seen;
      for (const LetterRow& l : LetterTable())
        if (l.Option == row.Letter && applies(l.Commands) &&
            seen.insert(std::string("-") + l.Option + l.Letter).second)
          text += std::string(text.empty() ? "" : " ") + "-" + l.Option + l.Letter;
      continue;
    }
    if (!applies(row.Commands)) continue;
    // (Appended piece by piece: GCC 12 -O3 warns falsely of overlapping copies in
    // a literal + std::string.)
    for (const bool longName : {false, true}) {
      if (longName ? row.Long == nullptr : row.Letter == 0) continue;
      if (!text.empty()) text += ' ';
      text += Name(row, longName);
    }
  }
  return text;
}

void Replace(std::string& text, const std::string& mark, const std::string& value) {
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kelvast-snmp-completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  if (!in || text.empty()) {
    std::cerr << "kelvast-snmp-completion: cannot read " << argv[1] << "\n";
    return 1;
  }

  std::string commands, valued, arms;
  CommandSet all = 0;
  for (const CommandSyntax& c : AllCommands()) {
    if (!commands.empty()) commands += ' ';
    commands += c.Name;
    all |= Only(c.Cmd);
    arms +=
        std::string("            ") + c.Name + ") options=\"" + OptionsOf(Only(c.Cmd)) + "\" ;;\n";
  }
  arms += "            *) options=\"" + OptionsOf(all) + "\" ;;";
  std::set<std::string> seen;
  for (const OptionRow& row : OptionTable()) {
    if (row.Arg == nullptr || row.Letter == 'C' || row.Letter == 'T') continue;
    if (row.Letter != 0) valued += (valued.empty() ? "" : " ") + Name(row, false);
    if (row.Long != nullptr) valued += (valued.empty() ? "" : " ") + Name(row, true);
  }
  for (const LetterRow& l : LetterTable())
    if (l.Arg != nullptr && seen.insert(std::string("-") + l.Option + l.Letter).second)
      valued += std::string(" -") + l.Option + l.Letter;

  Replace(text, "@COMMANDS@", commands);
  Replace(text, "@VALUED@", valued);
  Replace(text, "@OPTIONS@", arms);
  std::ofstream out(argv[2]);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "kelvast-snmp-completion: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
