#include "platform/served_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

int OpenServedFile(const char* path) {
  // A link (a reparse point) is refused before the opening; Windows lets
  // only privileged users make one, so that the look and the opening need
  // not be one step as on POSIX.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                     FILE_ATTRIBUTE_DEVICE)) != 0) {
    return -1;
  }
  const int descriptor = _open(path, _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return -1;
  struct _stat64 facts;
  if (_fstat64(descriptor, &facts) != 0 || (facts.st_mode & _S_IFREG) == 0) {
    _close(descriptor);
    return -1;
  }
  return descriptor;
}

long ReadServedFile(int descriptor, char* into, std::size_t count) {
  return _read(descriptor, into, static_cast<unsigned>(count));
}

void CloseServedFile(int descriptor) { _close(descriptor); }
