// What the graph, notifications and check-up panes share: the saved agents as
// they are handed in, and writing an export.
#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "tools/agent.h"

class QComboBox;
class QTextStream;

namespace kelvast::workbench {

// The saved agents: name and target.
using TSavedAgents = std::vector<std::pair<QString, tools::TAgentTarget>>;

// The agent of that name; nullptr when none has it.
const tools::TAgentTarget* FindAgent(const TSavedAgents& agents, const QString& name);

// Lists the agents' names in a box, keeping the one chosen when it is still there.
void ListAgents(QComboBox* box, const TSavedAgents& agents);

// A field of an exported CSV line (tools::CsvField).
QString CsvField(const QString& text);

// Writes a text file (replacing it) through write; false with the reason in error.
bool WriteTextFile(const QString& path, const std::function<void(QTextStream&)>& write,
                   QString& error);

}  // namespace kelvast::workbench
