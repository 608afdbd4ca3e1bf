#include "net/signals.h"

#include <csignal>

namespace kelvast {

namespace {

volatile std::sig_atomic_t gStop = 0;

// The first signal asks; a second one ends the program at once. (The C
// runtime puts the default handler back before it calls this one.)
void OnSignal(int number) {
  if (gStop != 0) {
    std::raise(number);
    return;
  }
  gStop = 1;
  std::signal(number, OnSignal);
}

}  // namespace

// Windows has no sigaction; its C runtime raises SIGINT for Ctrl+C and
// SIGBREAK for Ctrl+Break.
struct TStopSignals::Saved {
  void (*Int)(int) = SIG_DFL;
  void (*Term)(int) = SIG_DFL;
  void (*Break)(int) = SIG_DFL;
};

TStopSignals::TStopSignals() : FSaved(std::make_unique<Saved>()) {
  gStop = 0;
  FSaved->Int = std::signal(SIGINT, OnSignal);
  FSaved->Term = std::signal(SIGTERM, OnSignal);
  FSaved->Break = std::signal(SIGBREAK, OnSignal);
}

TStopSignals::~TStopSignals() {
  if (FSaved->Int != SIG_ERR) std::signal(SIGINT, FSaved->Int);
  if (FSaved->Term != SIG_ERR) std::signal(SIGTERM, FSaved->Term);
  if (FSaved->Break != SIG_ERR) std::signal(SIGBREAK, FSaved->Break);
}

bool TStopSignals::Requested() {
  return gStop != 0;
}

}  // namespace kelvast
