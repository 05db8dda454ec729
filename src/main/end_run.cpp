#include "main/end_run.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "main/console.h"
#include "main/failure_report.h"
#include "main/number_text.h"
#include "platform/process_exit.h"

namespace {

bool runtimeErrorLinePending = false;
char runtimeErrorLine[] = "Runtime error     at 00000000";

// Fills the template in place: the error number right-aligned to byte 17
// (its last three digits), the location as the address that ends the line.
void FillRuntimeErrorLine(int errorNumber, std::uint32_t location) {
  constexpr int kNumberEnd = 17;
  constexpr int kNumberWidth = 3;
  char digits[12];
  const char* end = std::to_chars(digits, std::end(digits), errorNumber).ptr;
  const int count = std::min(static_cast<int>(end - digits), kNumberWidth);
  char* field = runtimeErrorLine + kNumberEnd - kNumberWidth;
  std::fill(field, field + kNumberWidth - count, ' ');
  std::copy(end - count, end, field + kNumberWidth - count);
  FormatAddressDigits(location,
                      std::end(runtimeErrorLine) - 1 - kAddressDigits);
}

}  // namespace

void SetRuntimeErrorLinePending(int errorNumber, std::uint32_t location) {
  FillRuntimeErrorLine(errorNumber, location);
  runtimeErrorLinePending = true;
}

void EndRun(int status) {
  int exitStatus = status;
  if (runtimeErrorLinePending) {
    WriteText(runtimeErrorLine);
    WriteLineEnd();
  }
  WithdrawFailureReport();
  CloseConsoleOut();
  // A caller must never take a lost result line or report for success.
  if (exitStatus == 0 && ConsoleOutputLost()) exitStatus = 1;
  ExitProcessWithStatus(exitStatus);
}
