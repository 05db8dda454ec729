#pragma once
// Seam: running a helper program, such as gnuplot, with a script on its
// standard input. Its standard output is discarded, so that nothing it prints
// mixes into this program's output; its messages pass through.

#include <string>

inline constexpr int kChildNotFound = -1;  // the program is not installed
inline constexpr int kChildFailed = -2;  // could not run, or a signal ended it

// The program is looked up on PATH. Returns its exit status, or one of the
// values above.
int RunWithInput(const std::string& program, const std::string& input);
