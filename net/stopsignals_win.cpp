// The stop request on Windows, which has no sigaction: std::signal (Windows
// raises SIGINT for Ctrl+C). A wait is not ended: a loop that looks at the
// request waits a second at most at a time.
#include "net/stopsignals.h"

#include <csignal>

namespace kelvast {

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnStop(int) {
  gStop = 1;
}

}  // namespace

struct TStopSignals::TSaved {
  void (*Int)(int) = SIG_DFL;
  void (*Term)(int) = SIG_DFL;
};

TStopSignals::TStopSignals() : FSaved(std::make_unique<TSaved>()) {
  gStop = 0;
  FSaved->Int = std::signal(SIGINT, OnStop);
  FSaved->Term = std::signal(SIGTERM, OnStop);
}

TStopSignals::~TStopSignals() {
  if (FSaved->Int != SIG_ERR) std::signal(SIGINT, FSaved->Int);
  if (FSaved->Term != SIG_ERR) std::signal(SIGTERM, FSaved->Term);
}

bool TStopSignals::Requested() {
  return gStop != 0;
}

}  // namespace kelvast
