#pragma once
// Seam: where records go, a row at a time: standard output or a file, with
// no buffer between the program and the system. A row reaches the system in
// one write, and a row that could not be written whole is taken back from a
// file, so that a record ends with its last whole row whatever stopped it.
// A vanished reader or a file-size limit fails a write instead of ending the
// process. Descriptors are the C library's (on Windows in text mode, so that
// lines end in CR LF there).

#include <cstdint>
#include <string_view>

// Standard output.
int StandardOutputRecord();

// Opens `path` for records: at its end with `append` (created when
// missing), else created by this call or not at all, so that a record
// already there is never replaced. Returns -1 with `error` (an errno value,
// EEXIST when the file is there) when it could not.
int OpenRecordFile(const char* path, bool append, int& error);

// Writes all the bytes, continuing after a short write. Returns 0, or the
// errno value of the write that failed.
int WriteRecord(int descriptor, std::string_view bytes);

// The length of a regular file; -1 for anything else (a pipe, a terminal).
std::int64_t RecordFileLength(int descriptor);

// Cuts a regular file back to `length` bytes; the next write goes at the
// new end.
void CutRecordFileTo(int descriptor, std::int64_t length);

// Takes an advisory lock on the file for this process alone, held until the
// descriptor is closed (or the process ends, however it ends); false when
// another process holds it.
bool LockRecordFile(int descriptor);

// Asks the system to put what was written on the disk itself, so that a
// power cut cannot take it back. Returns 0, or the errno value of the
// failure.
int SyncRecordFile(int descriptor);

void CloseRecordFile(int descriptor);
