// Reading a small file whole, safely: what is no regular file (a FIFO, a
// device such as /dev/zero, a directory) is refused without waiting on it,
// and so is a file larger than the caller allows.
#pragma once

#include <cstddef>
#include <string>

namespace kelvast {

struct FileReadRules {
  size_t MaxBytes = 1u << 20;  // a larger file is refused
  bool NoFollow = false;       // a symbolic link as the last part of the path is refused
  // The file must belong to this user and no one else may write to it (where
  // the system shows that with owner and mode bits).
  bool OwnerOnly = false;
};

// Reads the whole file into data. False with the reason in error (without the
// path) when it cannot be opened, is no regular file, breaks a rule, or cannot
// be read.
bool ReadRegularFile(const std::string& path, const FileReadRules& rules, std::string& data,
                     std::string& error);

// For the platforms' ReadRegularFile: the end of a read of got octets into
// data (sized to hold one more than allowed), with the rule on the size.
bool FinishFileRead(std::string& data, size_t got, bool ok, const FileReadRules& rules,
                    std::string& error);
// The reason given for a file larger than allowed.
std::string FileTooLargeText(const FileReadRules& rules);

// True when users other than the file's owner may read or write it by its
// mode bits; false when it has none (Windows, where the file's access list
// decides) or cannot be looked at.
bool OthersMayAccess(const std::string& path);

}  // namespace kelvast
