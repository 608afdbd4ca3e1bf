// The built-in name definitions as the build generates them from
// builtin.mibdata: one row per definition, every field as written there.
#pragma once

#include <cstddef>

namespace kelvast::mib {

struct BuiltinRow {
  const char* Kind;    // type, node, scalar, table, row, column, notify
  const char* Module;  // SNMPv2-MIB, IF-MIB, ...
  const char* Name;
  const char* Oid;     // dotted decimal; empty for a type
  const char* Syntax;  // a base type ("OCTET STRING") or a type name; empty for nodes
  const char* Access;
  const char* Status;
  const char* Hint;
  const char* Units;
  const char* Enums;     // name(number),...
  const char* Index;     // object names, comma-separated (rows)
  const char* Augments;  // the row this one extends (rows)
  const char* Objects;   // the objects of a notification
  bool Implied;          // the last index object has no length prefix
};

extern const BuiltinRow kBuiltinRows[];
extern const size_t kBuiltinRowCount;

}  // namespace kelvast::mib
