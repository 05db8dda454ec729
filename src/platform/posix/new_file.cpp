#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::FILE* CreateNewFile(const char* path) {
  const int descriptor =
      open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = fdopen(descriptor, "w");
  if (stream == nullptr) {
    const int cause = errno;
    close(descriptor);
    errno = cause;
  }
  return stream;
}
