#include "main/failure_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/fixed_text.h"
#include "main/console.h"
#include "main/end_run.h"
#include "main/number_text.h"
#include "platform/last_chance.h"
#include "platform/module_info.h"

namespace {

// The only failure that can arise before the report is in force is a lack
// of memory, whose runtime error number is 203.
constexpr int kOutOfMemoryErrorNumber = 203;

bool reportInForce = false;

std::terminate_handler runtimeTerminateHandler = nullptr;

// The runtime ends the process through std::terminate when it cannot allocate
// an exception object: with the heap exhausted and its emergency reserve never
// obtained (that happens before main, so a limit just above what the program
// needs to start leaves none). Such a failure is reported all the same, from
// static storage. With no failure of ours under way and no exception active,
// the runtime was raising its own lack of memory.
[[noreturn]] void ReportFailureThatCouldNotBeThrown() {
  const Failure* raised = FailureBeingRaised();
  if (raised == nullptr) {
    if (std::current_exception() != nullptr) {
      // An exception escaped the run: a fault of the program, left to the
      // runtime's own handling.
      runtimeTerminateHandler();
      std::abort();
    }
    raised = &ComposeOutOfMemoryFailure(
        reinterpret_cast<const void*>(&ReportFailureThatCouldNotBeThrown));
  }
  ReportFailure(*raised);
}

}  // namespace

void ReportFailuresEvenWithoutMemory() {
  runtimeTerminateHandler =
      std::set_terminate(ReportFailureThatCouldNotBeThrown);
}

void PutFailureReportInForce() { reportInForce = true; }

void WithdrawFailureReport() { reportInForce = false; }

std::size_t ComposeFailureReport(const Failure& failure,
                                 std::string_view moduleName,
                                 std::uint32_t location,
                                 char (&report)[kFailureReportCapacity + 1]) {
  char address[kAddressDigits];
  FormatAddressDigits(location, address);
  const std::string_view message(failure.message);
  const bool needsPeriod = !message.empty() && message.back() != '.';

  const std::string_view pieces[] = {"Exception ",
                                     failure.kindName,
                                     " dans le module ",
                                     moduleName.substr(0, 260),
                                     " \xE0 ",
                                     {address, kAddressDigits},
                                     ".\n",
                                     message,
                                     needsPeriod ? "." : ""};
  report[0] = '\0';
  std::size_t length = 0;
  for (std::string_view piece : pieces) {
    length = AppendToFixedText(report, length, sizeof report, piece);
  }
  return length;
}

void ReportFailure(const Failure& failure) {
  const std::uint32_t location = DistanceFromModuleBase(failure.raiseSite);
  if (!reportInForce) {
    SetRuntimeErrorLinePending(kOutOfMemoryErrorNumber, location);
    EndRun(kOutOfMemoryErrorNumber);
  }
  OfferFailureToDebugger(location);
  // Composed in a fixed area, so that even a lack of memory can be reported.
  static char report[kFailureReportCapacity + 1];
  ComposeFailureReport(failure, ModuleFileName(), location, report);
  WriteText(report);
  WriteLineEnd();
  // A report that could not be delivered is not retried: the run ends with
  // status 1 all the same.
  EndRun(1);
}
