#include "lab/cli/export_line.h"

#include "lab/cli/analysis_line.h"
#include "lab/export/spreadsheet_export.h"

namespace {

struct ExportOptions {
  std::string input;
  std::string output;
  AnalysisOptions analysis;
} options;

bool EndsWithXlsx(const std::string& path) {
  constexpr std::string_view kExtension = ".xlsx";
  if (path.size() <= kExtension.size()) return false;
  std::string end = path.substr(path.size() - kExtension.size());
  for (char& c : end) c = static_cast<char>(std::tolower(c));
  return end == kExtension;
}

void DefineExport(CLI::App& command, Invocation& invocation) {
  command.add_option("file", options.input, "the titration's or log's CSV")
      ->required();
  invocation.fileOptions.push_back(
      {command
           .add_option("--output", options.output, "the workbook: FILE.xlsx")
           ->required(),
       &options.output});
  DefineAnalysisOptions(command, options.analysis);
}

int RunExportCommand(Invocation&) {
  if (!EndsWithXlsx(options.output)) {
    throw UsageError{"--output: " + Echoed(options.output) +
                     " is no workbook's name (.xlsx)"};
  }
  return RunExport(
      {options.input, options.output, ConditionsOf(options.analysis)});
}

}  // namespace

// An export reads a file: no port is needed.
const LabCommand kExportCommand = {
    .name = "export",
    .summary = "a titration or log CSV as a spreadsheet (.xlsx) with charts",
    .usage =
        "  export    FILE.csv --output FILE.xlsx [--titrant MOLAR --sample "
        "ML]\n"
        "            [--threshold PH_PER_ML] [--burette-u ML] [--titrant-u "
        "MOLAR]\n"
        "            [--sample-u ML] [--expected MOLAR]\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefineExport,
    .run = RunExportCommand,
};
