#include "main/failure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "main/console.h"
#include "main/end_run.h"
#include "main/number_text.h"
#include "platform/last_chance.h"
#include "platform/module_info.h"

namespace {

// Texts are Windows-1252 bytes: 0xE0 is "à", 0xE9 is "é".
constexpr char kConvertErrorKind[] = "EConvertError";
constexpr char kOverflowKind[] = "EOverflow";
constexpr char kInvalidOpKind[] = "EInvalidOp";
constexpr char kZeroDivideKind[] = "EZeroDivide";
constexpr char kOutOfMemoryKind[] = "EOutOfMemory";

constexpr char kConvertErrorBefore[] = "'";
constexpr char kConvertErrorAfter[] =
    "' n'est pas une valeur en virgule flottante correcte";
constexpr char kOverflowMessage[] =
    "D\xE9"
    "bordement en virgule flottante";
constexpr char kInvalidOpMessage[] =
    "Op\xE9"
    "ration en virgule flottante incorrecte";
constexpr char kZeroDivideMessage[] =
    "Division par z\xE9"
    "ro en virgule flottante";
constexpr char kOutOfMemoryMessage[] =
    "M\xE9"
    "moire insuffisante";

// The only failure that can arise before the report is in force is a lack
// of memory, whose runtime error number is 203.
constexpr int kOutOfMemoryErrorNumber = 203;

bool reportInForce = false;

// The failure being raised, composed in static storage: should the runtime
// find no memory for the exception object that carries it to the top of the
// run, it is reported from here instead.
Failure raisedFailure;
bool raising = false;
std::terminate_handler runtimeTerminateHandler = nullptr;

// Appends `piece` to a zero-terminated text held in `capacity` bytes, cutting
// what does not fit; returns the new length.
std::size_t Append(char* text, std::size_t length, std::size_t capacity,
                   std::string_view piece) {
  const std::size_t room = capacity - 1 - length;
  const std::size_t kept = std::min(piece.size(), room);
  std::memcpy(text + length, piece.data(), kept);
  text[length + kept] = '\0';
  return length + kept;
}

void ComposeRaisedFailure(const char* kindName,
                          std::string_view messagePieces[],
                          std::size_t pieceCount, const void* raiseSite) {
  raisedFailure.kindName = kindName;
  raisedFailure.message[0] = '\0';
  std::size_t length = 0;
  for (std::size_t i = 0; i < pieceCount; ++i) {
    length = Append(raisedFailure.message, length, sizeof raisedFailure.message,
                    messagePieces[i]);
  }
  raisedFailure.location = DistanceFromModuleBase(raiseSite);
}

[[noreturn]] void Throw(const char* kindName, std::string_view messagePieces[],
                        std::size_t pieceCount, const void* raiseSite) {
  ComposeRaisedFailure(kindName, messagePieces, pieceCount, raiseSite);
  raising = true;
  throw raisedFailure;
}

[[noreturn]] void ThrowPlain(const char* kindName, const char* message,
                             const void* raiseSite) {
  std::string_view pieces[] = {message};
  Throw(kindName, pieces, 1, raiseSite);
}

// The runtime ends the process through std::terminate when it cannot allocate
// an exception object: with the heap exhausted and its emergency reserve never
// obtained (that happens before main, so a limit just above what the program
// needs to start leaves none). Such a failure is reported all the same, from
// static storage. With no failure of ours under way and no exception active,
// the runtime was raising its own lack of memory.
[[noreturn]] void ReportFailureThatCouldNotBeThrown() {
  if (!raising) {
    if (std::current_exception() != nullptr) {
      // An exception escaped the run: a fault of the program, left to the
      // runtime's own handling.
      runtimeTerminateHandler();
      std::abort();
    }
    std::string_view pieces[] = {kOutOfMemoryMessage};
    ComposeRaisedFailure(
        kOutOfMemoryKind, pieces, 1,
        reinterpret_cast<const void*>(&ReportFailureThatCouldNotBeThrown));
  }
  ReportFailure(raisedFailure);
}

}  // namespace

// The raise functions are never inlined, so that the address they return to
// is the raising code's own.
[[gnu::noinline]] void RaiseConvertError(std::string_view argumentText) {
  // The text ends at its first zero byte, like every text the system reads.
  argumentText = argumentText.substr(0, argumentText.find('\0'));
  std::string_view pieces[] = {kConvertErrorBefore, argumentText,
                               kConvertErrorAfter};
  Throw(kConvertErrorKind, pieces, 3, __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseOverflow() {
  ThrowPlain(kOverflowKind, kOverflowMessage, __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseInvalidOp() {
  ThrowPlain(kInvalidOpKind, kInvalidOpMessage, __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseZeroDivide() {
  ThrowPlain(kZeroDivideKind, kZeroDivideMessage, __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseOutOfMemory() {
  ThrowPlain(kOutOfMemoryKind, kOutOfMemoryMessage,
             __builtin_return_address(0));
}

void ReportFailuresEvenWithoutMemory() {
  runtimeTerminateHandler =
      std::set_terminate(ReportFailureThatCouldNotBeThrown);
}

void PutFailureReportInForce() { reportInForce = true; }

void WithdrawFailureReport() { reportInForce = false; }

std::size_t ComposeFailureReport(const Failure& failure,
                                 std::string_view moduleName,
                                 char (&report)[kFailureReportCapacity + 1]) {
  char address[kAddressDigits];
  FormatAddressDigits(failure.location, address);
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
    length = Append(report, length, sizeof report, piece);
  }
  return length;
}

void ReportFailure(const Failure& failure) {
  if (!reportInForce) {
    SetRuntimeErrorLinePending(kOutOfMemoryErrorNumber, failure.location);
    EndRun(kOutOfMemoryErrorNumber);
  }
  OfferFailureToDebugger(failure.location);
  // Composed in a fixed area, so that even a lack of memory can be reported.
  static char report[kFailureReportCapacity + 1];
  ComposeFailureReport(failure, ModuleFileName(), report);
  WriteText(report);
  WriteLineEnd();
  // A report that could not be delivered is not retried: the run ends with
  // status 1 all the same.
  EndRun(1);
}
