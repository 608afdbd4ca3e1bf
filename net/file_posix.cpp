// Small files on POSIX systems: opened without blocking (a FIFO would wait
// for a writer), checked with fstat on the open descriptor, then read.
#include "net/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvast {

bool ReadRegularFile(const std::string& path, const FileReadRules& rules, std::string& data,
                     std::string& error) {
  data.clear();
  const int fd =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (rules.NoFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    error = errno == ELOOP && rules.NoFollow ? "it is a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = false;
  size_t got = 0;
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = "it is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    error = "it is not a regular file";
  } else if (rules.OwnerOnly &&
             (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    error = "it belongs to another user or others may write to it";
  } else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > rules.MaxBytes) {
    error = FileTooLargeText(rules);
  } else {
    // The size may change while the file is read: at most one byte more than
    // allowed is read, to tell.
    data.resize(static_cast<size_t>(st.st_size) + 1 <= rules.MaxBytes
                    ? static_cast<size_t>(st.st_size) + 1
                    : rules.MaxBytes + 1);
    ok = true;
    while (got < data.size()) {
      const ssize_t n = read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
      if (got == data.size() && got <= rules.MaxBytes)
        data.resize(std::min(got * 2, rules.MaxBytes + 1));
    }
  }
  close(fd);
  return FinishFileRead(data, got, ok, rules, error);
}

bool OthersMayAccess(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

}  // namespace kelvast
