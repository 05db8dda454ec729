#include "lab/common/printed_output.h"

#include <fmt/format.h>

#include <cstdio>

#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"

int StatusAfterPrinting(int status, std::string_view what) {
  // ferror as well: a write that failed before the flush leaves its mark
  // there, while the flush itself may have had nothing left to write.
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return status;
  Message(fmt::format("cannot write {} on standard output", what));
  return kExitOutputFailed;
}
