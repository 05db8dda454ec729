#include "lab/analysis/titration_file.h"

#include <fmt/format.h>

#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"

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
        {Kind::NoTitration,
         "{}: {} is no titration record (its columns begin volume_ml,ph){}"},
        {Kind::Refused, "{}: {}, {}"},
    };
    for (const auto& message : kMessages) {
      if (message.kind == problem->kind) {
        Message(fmt::format(fmt::runtime(message.format), command, path,
                            problem->text));
      }
    }
    return kExitUsage;
  }
  prepared = PrepareTitration(rows);
  return kExitDone;
}
