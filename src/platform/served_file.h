#pragma once
// Seam: a record that the live view hands to a browser, read from disk as it
// is at the moment of the request.

#include <cstddef>

// Opens the regular file at `path` for reading, or returns -1. A symbolic
// link put in the record's place after this program wrote it (pointing at
// some other file of the user's) is never followed, and a FIFO or a device
// is never opened, so that a download only ever gives a record's own bytes.
int OpenServedFile(const char* path);

// Reads up to `count` bytes: how many were read, 0 at the end, -1 on an
// error.
long ReadServedFile(int descriptor, char* into, std::size_t count);

void CloseServedFile(int descriptor);
