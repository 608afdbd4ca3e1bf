// Starts a program with more arguments than one command line of hyperfine can
// carry: the arguments after FILE, then one argument per line of FILE.
//
//   exec_with_args FILE PROGRAM [ARG...]
//
// It execs PROGRAM in its own place, so what it adds to a timed run is its own
// start and the reading of FILE: the same for every program it starts, and
// measured by starting `true` through it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: exec_with_args FILE PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  std::string text;
  char block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
    text.append(block, static_cast<size_t>(n));
  close(fd);
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::vector<char*> args(argv + 2, argv + argc);
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    text[end] = '\0';
    args.push_back(&text[start]);
    start = end + 1;
  }
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror(args[0]);
  return 127;
}
