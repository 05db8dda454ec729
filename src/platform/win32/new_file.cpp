#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

// Text mode, as fopen's "a" gives for the files that are appended to, so
// that every record on Windows ends its lines alike.
std::FILE* CreateNewFile(const char* path) {
  const int descriptor = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT,
                               _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = _fdopen(descriptor, "w");
  if (stream == nullptr) {
    const int cause = errno;
    _close(descriptor);
    errno = cause;
  }
  return stream;
}
