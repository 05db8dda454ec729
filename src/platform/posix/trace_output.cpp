#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/trace_system.h"

bool TraceAskedFor() {
  const char* value = std::getenv("PHM210_TRACE");
  return value != nullptr && value[0] != '\0' &&
         !(value[0] == '0' && value[1] == '\0');
}

std::uint64_t TraceClockMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void PrepareTraceStream() {
  // A standard error whose reader went away must not end the run with a
  // signal. Standard output ignores the signal anyway before its first
  // write, and nothing else in the program writes to a pipe.
  std::signal(SIGPIPE, SIG_IGN);
}

void WriteTraceLine(std::string_view line) {
  const char* bytes = line.data();
  std::size_t count = line.size();
  while (count > 0) {
    const ssize_t written = write(STDERR_FILENO, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

const std::string_view kTraceLineEnd = "\n";
