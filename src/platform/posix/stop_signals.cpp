#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignalled = 0;

// The self-pipe: the handler writes a byte, so that a poll on standard
// input wakes at a stop signal even when the signal came just before the
// poll began.
int wakeRead = -1;
int wakeWrite = -1;

void NoteStop(int signal) {
  if (stopSignalled != 0) {
    // A second stop while the first is being handled (a query still
    // waiting for its reply, the broker being given the last samples): the
    // user wants out now. The default action ends the process as the
    // signal says, once this handler returns; what was written stays whole.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    return;
  }
  stopSignalled = 1;
  if (wakeWrite >= 0) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already wakes the poll: the write may fail.
    [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
    errno = saved;
  }
}

}  // namespace

void CatchStopSignals() {
  if (wakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead = ends[0];
      wakeWrite = ends[1];
    }
  }
  struct sigaction stop {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  // Writes of a row resume after the signal, so a row is never cut; waits
  // in poll end at it all the same, as poll is never restarted.
  stop.sa_flags = SA_RESTART;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // A closed pipe then fails the write with EPIPE, which the session reports.
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopSignalled() { return stopSignalled != 0; }

InputRead ReadInputUnlessStopped(char* buffer, std::size_t capacity,
                                 std::size_t& count) {
  for (;;) {
    if (StopSignalled()) return InputRead::Stopped;
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    const nfds_t watched = wakeRead >= 0 ? 2 : 1;
    if (poll(waits, watched, -1) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return InputRead::End;
    }
    if (StopSignalled()) return InputRead::Stopped;
    if (waits[0].revents & POLLNVAL) return InputRead::End;
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t got = read(STDIN_FILENO, buffer, capacity);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return InputRead::End;
    count = static_cast<std::size_t>(got);
    return InputRead::Bytes;
  }
}

bool InputReadyNow() {
  pollfd wait = {STDIN_FILENO, POLLIN, 0};
  return poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
}
