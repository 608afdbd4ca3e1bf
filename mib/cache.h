// What a load of MIB files extracted, kept in a file between runs so that the
// next run asking for the same modules from the same files reads it instead of
// parsing the files again. Used by the libsmi loader only.
#pragma once

#include <string>
#include <vector>

#include "mib/mib.h"

namespace kelvast::mib::cache {

// Everything the result of a load depends on: the reader (its name and
// version), the modules and directories asked for, and the name, size, time
// and inode of every file in those directories (and of each module given as a
// path, and of the reader's own configuration files named in configFiles).
// Two loads with the same key give the same definitions and warnings.
std::string KeyOf(const LoadRequest& request, const std::string& reader,
                  const std::vector<std::string>& configFiles);

// Adds the definitions kept under key in dir to tree and their warnings to
// warnings. False, with tree and warnings untouched, when there is no usable
// file: none, not the user's own, damaged, truncated, of another format or of
// another key.
bool Read(const std::string& dir, const std::string& key, MibTree& tree,
          std::vector<std::string>& warnings);

// Keeps the definitions and warnings of a load under key in dir (created
// 0700 where missing). Best effort: a cache that cannot be written is no error.
void Write(const std::string& dir, const std::string& key,
           const std::vector<const MibObject*>& objects, const std::vector<std::string>& warnings);

}  // namespace kelvast::mib::cache
