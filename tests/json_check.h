// Test helper: whether a text is JSON, as Python's json module reads it (an
// independent parser; /usr/bin/python3 is Debian's).
#pragma once

#include <string>

#ifdef _WIN32
// The Windows programs run under wine in the suite, where Debian's python3 is
// out of reach: the Linux run of the same tests checks their JSON.
inline std::string JsonProblem(const std::string&, bool = false) {
  return {};
}
#else
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Empty when text is one JSON value (with perLine: each non-empty line is
// one); otherwise what the parser said.
inline std::string JsonProblem(const std::string& text, bool perLine = false) {
  char path[] = "/tmp/kelvast-json-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "cannot make a temporary file";
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  const std::string script =
      perLine ? "import json,sys\nfor l in open(sys.argv[1], encoding='utf-8'):\n"
                "  l.strip() and json.loads(l, parse_constant=lambda c: sys.exit('bare ' + c))"
              : "import json,sys\njson.load(open(sys.argv[1], encoding='utf-8'), "
                "parse_constant=lambda c: sys.exit('bare ' + c))";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + path + " 2>&1";
  std::string said;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) said.append(buf, n);
    if (pclose(p) != 0 && said.empty()) said = "not JSON";
  } else {
    said = "cannot run /usr/bin/python3";
  }
  std::remove(path);
  return said;
}
#endif
