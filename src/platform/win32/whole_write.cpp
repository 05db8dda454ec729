#include "platform/win32/whole_write.h"

#include <algorithm>

std::int32_t WriteWhole(const char* bytes, std::size_t count,
                        WriteSome writeSome) {
  while (count > 0) {
    const std::size_t chunk = std::min(count, kLargestWrite);
    const WriteAttempt attempt = writeSome(bytes, chunk);
    // 0 means success to the caller: a failure must never read as one.
    if (!attempt.succeeded) {
      return attempt.error != 0 ? attempt.error : kWriteFaultError;
    }
    // A call that takes nothing would take nothing the next time either:
    // the rest of the line is lost, and that is a failed hand-over. A count
    // beyond what the call was given cannot be trusted either.
    if (attempt.written == 0 || attempt.written > chunk) {
      return kWriteFaultError;
    }
    bytes += attempt.written;
    count -= attempt.written;
  }
  return 0;
}
