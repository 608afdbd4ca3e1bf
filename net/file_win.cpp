// Small files on Windows: opened for reading with sharing, refused unless the
// handle is a disk file (not a pipe or a device), then read.
#include "net/file.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace kelvast {

namespace {

// Reads a file whole, refusing it first by its path's attributes, then by the open handle's type
// and size. Windows error codes become readable reasons through SystemText. Once the handle is
// open, every outcome runs on to CloseHandle and FinishFileRead, which trims the data to what was
// read or empties it.
std::string SystemText(DWORD code) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string out(text, n);
  // Cuts the usual message ending, so "Access is denied.\r\n" becomes "Access is denied".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace

bool ReadRegularFile(const std::string& path, const FileReadRules& rules, std::string& data,
                     std::string& error) {
  data.clear();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would be
  // reported as a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "it is a directory";
    return false;
  }
  if (rules.NoFollow && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = "it is a symbolic link";
    return false;
  }
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemText(GetLastError());
    return false;
  }
  bool ok = false;
  size_t got = 0;
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    error = "it is not a regular file";
  } else if (!GetFileSizeEx(h, &size)) {
    error = SystemText(GetLastError());
  } else if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > rules.MaxBytes) {
    error = FileTooLargeText(rules);
  } else {
    // The extra byte exposes growth past the limit: with MaxBytes 100 and a 100-byte file, got can
    // reach 101, which FinishFileRead refuses.
    data.resize(static_cast<size_t>(size.QuadPart) + 1);
    ok = true;
    while (got < data.size()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - got, 1u << 20));
      if (!ReadFile(h, data.data() + got, want, &n, nullptr)) {
        error = SystemText(GetLastError());
        ok = false;
        break;
      }
      // A successful read of zero bytes is the end of the file.
      if (n == 0) break;
      got += n;
    }
  }
  CloseHandle(h);
  return FinishFileRead(data, got, ok, rules, error);
}

// The file's access list decides on Windows, which mode bits do not show.
bool OthersMayAccess(const std::string&) {
  return false;
}

}  // namespace kelvast
