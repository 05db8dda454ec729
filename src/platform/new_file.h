#pragma once
// Seam: a file created by this call or not at all, so that a record already
// there is never replaced. Not every C library knows fopen's "x": Windows'
// msvcrt ignores it and empties the file.

#include <cstdio>

// Creates `path` for writing text. Returns nullptr when it could not, with
// errno EEXIST when the file is there already.
std::FILE* CreateNewFile(const char* path);
