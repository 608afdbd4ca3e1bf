// The stop request on POSIX systems: sigaction without SA_RESTART, so that a
// signal also ends a wait in progress.
#include "net/stopsignals.h"

#include <signal.h>

namespace kelvast {

namespace {

volatile sig_atomic_t gStop = 0;

void OnStop(int) {
  gStop = 1;
}

}  // namespace

struct TStopSignals::TSaved {
  struct sigaction Int {};
  struct sigaction Term {};
};

TStopSignals::TStopSignals() : FSaved(std::make_unique<TSaved>()) {
  gStop = 0;
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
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
