// What a set sends for an object: the type letter its MIB syntax calls for, and
// the value as typed (an enumeration's label taken for its number).
#pragma once

#include <QString>
#include <QStringList>

#include "mib/mib.h"

namespace kelvast::workbench {

// The type letter of the command line's set (i u c g t a o s x) for a base
// type; "s" when the syntax says nothing more useful.
QString SetTypeFor(mib::BaseType base);

// The labels of an enumeration as a user picks them: "up(1)", ...
QStringList EnumChoices(std::string_view enums);

// The value to send: for an enumeration, "up", "up(1)" or "1" all give "1";
// other text stays as it is.
QString SetValueText(std::string_view enums, const QString& typed);

}  // namespace kelvast::workbench
