#include "net/signals.h"

#include <signal.h>

namespace kelvast {

namespace {

volatile sig_atomic_t gStop = 0;

// The first signal asks; a second one ends the program at once.
void OnSignal(int number) {
  if (gStop != 0) {
    signal(number, SIG_DFL);
    raise(number);
  }
  gStop = 1;
}

}  // namespace

struct TStopSignals::Saved {
  struct sigaction Int {};
  struct sigaction Term {};
};

TStopSignals::TStopSignals() : FSaved(std::make_unique<Saved>()) {
  gStop = 0;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait returns
  sigaction(SIGINT, &sa, &FSaved->Int);
  sigaction(SIGTERM, &sa, &FSaved->Term);
}

TStopSignals::~TStopSignals() {
  sigaction(SIGINT, &FSaved->Int, nullptr);
  sigaction(SIGTERM, &FSaved->Term, nullptr);
}

bool TStopSignals::Requested() {
  return gStop != 0;
}

}  // namespace kelvast
