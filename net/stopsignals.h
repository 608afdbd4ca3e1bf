// Ctrl-C and SIGTERM as a request to stop, for commands that run until the
// user stops them and then print their totals.
#pragma once

#include <memory>

namespace kelvast {

// While one exists, SIGINT and SIGTERM only set the request (on POSIX systems
// they also end a wait in progress, which then reports an interruption); the
// old handlers come back when it goes.
class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // True once a signal asked to stop.
  static bool Requested();

 private:
  struct TSaved;  // the handlers that were there before
  std::unique_ptr<TSaved> FSaved;
};

}  // namespace kelvast
