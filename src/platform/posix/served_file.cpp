#include "platform/served_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int OpenServedFile(const char* path) {
  // O_NONBLOCK: a FIFO put in the record's place must not hold the request
  // until some writer comes; the look at the descriptor then refuses it.
  const int descriptor =
      open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat facts;
  if (fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

long ReadServedFile(int descriptor, char* into, std::size_t count) {
  for (;;) {
    const ssize_t got = read(descriptor, into, count);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

void CloseServedFile(int descriptor) { close(descriptor); }
