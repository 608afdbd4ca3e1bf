// Ctrl-C (SIGINT, and Ctrl+C or Ctrl+Break on Windows) and SIGTERM as a
// request to stop: while a TStopSignals lives, either signal sets a flag that
// a long-running loop reads, so that it can end in order and print what it
// counted. A blocking wait for a datagram ends early on POSIX (the handler
// does not restart it). The handlers that were there before come back when it
// goes.
#pragma once

#include <memory>

namespace kelvast {

class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Whether a stop was asked for since this object was made.
  static bool Requested();

 private:
  struct Saved;
  std::unique_ptr<Saved> FSaved;
};

}  // namespace kelvast
