#include "main/usage_hint.h"

#include <string_view>

#include "main/arguments.h"
#include "platform/standard_error.h"

namespace {

// PHM210_VERSION is the project's version, given by the build.
constexpr std::string_view kUsageHint =
    "phm210 " PHM210_VERSION
    ": one value of the PHM210 pH meter per run\n"
    "Usage: phm210 COMMAND [CHANNEL [VALUE]], for example: phm210 ead 0\n"
    "Commands and results: man phm210\n";

bool AsksForUsage() {
  if (ArgumentCount() == 0) return true;
  if (ArgumentCount() != 1) return false;
  const std::string_view only = Argument(1);
  return only == "--help" || only == "-h" || only == "--version";
}

}  // namespace

void OfferUsageHint() {
  // The terminal first: a calling program's run never looks at its
  // arguments here.
  if (StandardErrorIsTerminal() && AsksForUsage()) {
    WriteStandardError(kUsageHint);
  }
}
