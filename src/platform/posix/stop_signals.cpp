#include "platform/stop_signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignalled = 0;

void NoteStop(int) { stopSignalled = 1; }

}  // namespace

void CatchStopSignals() {
  struct sigaction stop {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  // Writes of a row resume after the signal, so a row is never cut; waits
  // in poll end at it all the same, as poll is never restarted.
  stop.sa_flags = SA_RESTART;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // A closed pipe then fails the write with EPIPE, which the session reports.
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopSignalled() { return stopSignalled != 0; }
