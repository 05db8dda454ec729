#include "platform/record_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// A reader that went away, or a file-size limit, must fail the write (EPIPE,
// EFBIG) so that the session ends with its status and summary, not be killed
// in the middle of a row.
void FailWritesInsteadOfSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int StandardOutputRecord() {
  FailWritesInsteadOfSignals();
  return STDOUT_FILENO;
}

int OpenRecordFile(const char* path, bool append, int& error) {
  FailWritesInsteadOfSignals();
  const int flags = append ? O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC
                           : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  const int descriptor = open(path, flags, 0666);
  if (descriptor < 0) error = errno;
  return descriptor;
}

int WriteRecord(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::int64_t RecordFileLength(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

void CutRecordFileTo(int descriptor, std::int64_t length) {
  while (ftruncate(descriptor, static_cast<off_t>(length)) != 0 &&
         errno == EINTR) {
  }
  // Without O_APPEND the offset stays where the cut text ended, and the next
  // write would leave a hole of zeros before it.
  lseek(descriptor, static_cast<off_t>(length), SEEK_SET);
}

bool LockRecordFile(int descriptor) {
  return flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

int SyncRecordFile(int descriptor) {
  return fsync(descriptor) == 0 ? 0 : errno;
}

void CloseRecordFile(int descriptor) { close(descriptor); }
