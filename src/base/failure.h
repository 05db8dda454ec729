#pragma once
// Failures that end a run. A failure is raised where it is detected and is not
// caught by the system's own code: it travels to the top of the run, where the
// process frame reports it (src/main/failure_report.h) and ends the run.

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kFailureMessageCapacity = 1024;

struct Failure {
  const char* kindName;                   // "EConvertError", ...
  char message[kFailureMessageCapacity];  // zero-terminated, Windows-1252
  const void* raiseSite;                  // the code that raised it
};

// Each raise names, as the failure's site, the code that called it.
[[noreturn]] void RaiseConvertError(std::string_view argumentText);
[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseInvalidOp();
[[noreturn]] void RaiseZeroDivide();
[[noreturn]] void RaiseOutOfMemory();

// Every failure is composed in static storage before it is thrown, so that
// one the runtime found no memory to throw can still be reported: the one
// being raised, or nullptr when none is.
const Failure* FailureBeingRaised();

// A lack of memory raised at `site`, composed without obtaining memory, for
// the runtime's own failure to find some.
const Failure& ComposeOutOfMemoryFailure(const void* site);
