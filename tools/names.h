// Object names in the command line and the workbench: the one name table of the process, made
// of the built-in names and the MIB files that -m / -M / MIBS / MIBDIRS ask
// for. Files are read when a name is first needed, so a run with numbers
// only never pays for them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mib/mib.h"

namespace kelvast::tools {

// What the command line says about MIB files: the texts of -m and -M.
struct MibOptions {
  bool HaveModules = false;
  std::string Modules;
  bool HaveDirs = false;
  std::string Dirs;
};

// Takes the options together with MIBS, MIBDIRS and HOME from the environment;
// replaces an earlier setting (and a table read under it).
void ConfigureNames(const MibOptions& options);

// Reads the MIB files now unless done already, and writes each warning (a
// module that does not parse: file and line) to err. False, with the reason
// on err, when files were asked for and this build cannot read them. With
// errIsTerminal, a load that takes more than a second shows its progress on
// err.
bool PrepareNames(std::ostream& err, bool errIsTerminal = false);

// The name table.
const mib::MibTree& Names();

// Whether output shows names (the module list is not empty; MIBS= empties it).
bool NamesShown();

// An identifier as the user typed it, by name ("sysDescr.0",
// "IF-MIB::ifDescr.3", "usmUserName.\"x\".\"me\"", ".iso.org.dod...").
// Names are read whether or not output shows them.
bool ParseNamedOid(const std::string& text, std::vector<uint32_t>& arcs, std::string& error);

// The identifier named in a form: 'f' full, 's' last name, 'S' or 0 module and
// last name; with numericIndex, index suffixes stay numbers.
std::string NamedOid(const std::vector<uint32_t>& arcs, char form, bool numericIndex);

// The scalar or column whose instance oid is, for how its values are shown;
// nullptr when output shows no names or the definition is unknown.
const mib::MibObject* ValueDefinition(const std::vector<uint32_t>& oid);

}  // namespace kelvast::tools
