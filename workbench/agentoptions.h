// A saved agent and the command line's options: the options an operation on
// the agent runs with, and the agent a pasted command line describes.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "tools/agent.h"
#include "tools/options.h"

namespace kelvast::workbench {

// The options that speak to the agent as it is saved (no command, no objects).
tools::Options OptionsFor(const tools::TAgentTarget& agent);

// The version-3 localized keys and agents' engines the workbench's operations
// and table reads share, so that an agent's engine is discovered once, not
// once per operation.
std::shared_ptr<TV3KeyCache> SharedKeyCache();
std::shared_ptr<TV3EngineCache> SharedEngineCache();

// What a pasted command line says: the agent, the operation and what follows
// the agent (objects, a set's OID TYPE VALUE).
struct TImportedLine {
  tools::TAgentTarget Agent;
  QString Operation;  // our command name: get, next, walk, ...
  QStringList Arguments;
};

// Reads a `kelvast-snmp COMMAND ...` line or a net-snmp one (snmpget,
// snmpgetnext, snmpbulkget, snmpwalk, snmpbulkwalk, snmpset, snmptable) as a
// shell would split it, through the command line's own option parser (tools/options.h).
// Passphrases taken from the environment ("$KELVAST_SNMP_PASSWORD") are left
// empty. False with the reason in error.
bool ImportCommandLine(const QString& line, TImportedLine& imported, QString& error);

}  // namespace kelvast::workbench
