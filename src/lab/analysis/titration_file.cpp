#include "lab/analysis/titration_file.h"

#include <fmt/format.h>

#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"

namespace {

// What the file should begin with, after what it begins with.
std::string ExpectedColumns(const std::string& echoedColumnLine) {
  return fmt::format(
      "{} should begin with the volume (mL) and the pH, as in {} (or V;pH "
      "from a spreadsheet), and each row give them, as in {} (or 10,5;8,73)",
      echoedColumnLine.empty() ? std::string("it has no column line, which")
                               : "its column line " + echoedColumnLine,
      kTitrationColumnLine, kTitrationExampleRow);
}

}  // namespace

int ReadPreparedTitration(const std::string& path, const char* command,
                          PreparedTitration& prepared) {
  TitrationRows rows;
  if (const auto problem = ReadTitrationRows(path, rows)) {
    using Kind = TitrationReadProblem::Kind;
    static constexpr struct {
      Kind kind;
      const char* format;
    } kMessages[] = {
        {Kind::NoFile, "{}: {} is no record of phm210-lab: {}"},
        {Kind::NoTitration, "{}: {} is no titration record: {}"},
        {Kind::Refused, "{}: {}, {}"},
    };
    for (const auto& message : kMessages) {
      if (message.kind == problem->kind) {
        Message(fmt::format(fmt::runtime(message.format), command, path,
                            problem->kind == Kind::NoTitration
                                ? ExpectedColumns(problem->text)
                                : problem->text));
      }
    }
    return kExitUsage;
  }
  if (!rows.form.empty()) {
    Message(fmt::format("{}: {} read as a spreadsheet's CSV: {}", command, path,
                        rows.form));
  }
  prepared = PrepareTitration(rows);
  return kExitDone;
}
