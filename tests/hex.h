// Test helpers: byte strings to and from hex text such as "2B 06 01".
#pragma once

#include <cstdio>
#include <string>

// "2B 06 01" (spaces optional) to bytes.
inline std::string Bytes(const std::string& hex) {
  std::string out;
  int pending = -1;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      continue;
    }
    if (pending < 0) {
      pending = d;
    } else {
      out += static_cast<char>(pending * 16 + d);
      pending = -1;
    }
  }
  return out;
}

// Bytes to upper-case hex octets separated by single spaces.
inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}
