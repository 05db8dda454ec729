#include "platform/record_output.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

// Windows has no signals for a vanished reader or a size limit: the write
// fails by itself.
int StandardOutputRecord() { return 1; }

// Text mode, as standard output has, so that every record on Windows ends
// its lines alike. _O_EXCL is checked by the system itself; fopen's "x" is
// not known to Windows' msvcrt, which empties the file instead.
int OpenRecordFile(const char* path, bool append, int& error) {
  const int flags = append ? _O_WRONLY | _O_CREAT | _O_APPEND | _O_TEXT
                           : _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT;
  const int descriptor = _open(path, flags, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) error = errno;
  return descriptor;
}

int WriteRecord(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > 1u << 20
                               ? 1u << 20
                               : static_cast<unsigned>(bytes.size());
    const int written = _write(descriptor, bytes.data(), chunk);
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::int64_t RecordFileLength(int descriptor) {
  struct _stati64 status;
  if (_fstati64(descriptor, &status) != 0 || (status.st_mode & _S_IFREG) == 0) {
    return -1;
  }
  return status.st_size;
}

void CutRecordFileTo(int descriptor, std::int64_t length) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER end;
  end.QuadPart = length;
  if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
}

bool LockRecordFile(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED from{};
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, 1, 0, &from) != 0;
}

int SyncRecordFile(int descriptor) {
  return _commit(descriptor) == 0 ? 0 : errno;
}

void CloseRecordFile(int descriptor) { _close(descriptor); }
