#pragma once
// Text printed on standard output through stdio (help, diagnosis, lists):
// whether it all got there, since a full disk or a closed pipe is only
// known at the flush.

#include <string_view>

// Flushes standard output. Returns `status` when everything printed so far
// was written; otherwise says so on standard error, naming `what`, and
// returns kExitOutputFailed.
int StatusAfterPrinting(int status, std::string_view what);
