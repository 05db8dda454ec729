#include "base/failure.h"

#include "base/fixed_text.h"

namespace {

// Texts are Windows-1252 bytes: 0xE9 is "é".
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

// The failure being raised, composed in static storage: should the runtime
// find no memory for the exception object that carries it to the top of the
// run, it is reported from here instead.
Failure raisedFailure;
bool raising = false;

void ComposeRaisedFailure(const char* kindName,
                          const std::string_view messagePieces[],
                          std::size_t pieceCount, const void* raiseSite) {
  raisedFailure.kindName = kindName;
  raisedFailure.message[0] = '\0';
  std::size_t length = 0;
  for (std::size_t i = 0; i < pieceCount; ++i) {
    length = AppendToFixedText(raisedFailure.message, length,
                               sizeof raisedFailure.message, messagePieces[i]);
  }
  raisedFailure.raiseSite = raiseSite;
}

[[noreturn]] void Throw(const char* kindName,
                        const std::string_view messagePieces[],
                        std::size_t pieceCount, const void* raiseSite) {
  ComposeRaisedFailure(kindName, messagePieces, pieceCount, raiseSite);
  raising = true;
  throw raisedFailure;
}

[[noreturn]] void ThrowPlain(const char* kindName, const char* message,
                             const void* raiseSite) {
  const std::string_view pieces[] = {message};
  Throw(kindName, pieces, 1, raiseSite);
}

}  // namespace

// The raise functions are never inlined, so that the address they return to
// is the raising code's own.
[[gnu::noinline]] void RaiseConvertError(std::string_view argumentText) {
  // The text ends at its first zero byte, like every text the system reads.
  argumentText = argumentText.substr(0, argumentText.find('\0'));
  const std::string_view pieces[] = {kConvertErrorBefore, argumentText,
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

const Failure* FailureBeingRaised() {
  return raising ? &raisedFailure : nullptr;
}

const Failure& ComposeOutOfMemoryFailure(const void* site) {
  const std::string_view pieces[] = {kOutOfMemoryMessage};
  ComposeRaisedFailure(kOutOfMemoryKind, pieces, 1, site);
  return raisedFailure;
}
