// translate: names to object identifiers and back, and the definition of an
// object, like net-snmp's snmptranslate.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kelvast::cli {

struct TranslateOptions {
  // The output form: 'n' numeric, 'f' full names, 's' last name, 'S' module
  // and last name; 0 picks the other side of what was typed (a name gives
  // numbers, numbers give MODULE::name).
  char Form = 0;
  bool Details = false;       // -Td: the definition of the object
  bool NumericIndex = false;  // -Ob: index suffixes as numbers
};

// Translates each text to one line on out (with -Td, the definition after the
// line). An unknown name gives a message on err; the others still come.
// Returns the exit status: 0, or 2 when any text could not be read.
int RunTranslate(const std::vector<std::string>& texts, const TranslateOptions& options,
                 std::ostream& out, std::ostream& err);

}  // namespace kelvast::cli
