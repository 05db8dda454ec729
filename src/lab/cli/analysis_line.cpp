#include "lab/cli/analysis_line.h"

#include <fmt/format.h>

#include <cmath>

#include "lab/analysis/monte_carlo.h"
#include "lab/common/number_text.h"
#include "lab/report/plot.h"
#include "lab/titration/analyse_command.h"

namespace {

// A positive amount up to `most`, written with a '.'; none when not given.
std::optional<double> AmountArgument(const std::string& option,
                                     const std::string& text, double most,
                                     const char* what) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  if (!ReadNumber(text, value) || !(value > 0) || value > most) {
    throw UsageError{
        fmt::format("{}: {} is no {} (write a number above 0 and "
                    "at most {}, with a '.')",
                    option, Echoed(text), what, most)};
  }
  return value;
}

// Steeper than any titration curve's peak: a threshold beyond it is a slip.
constexpr double kMostSlopePhPerMl = 1000;

// analyse's or report's options: a run reads one of them.
struct AnalyseOptions {
  std::string input;
  AnalysisOptions analysis;
  std::string format = "text";
  std::string output;      // report's
  std::string title;       // report's
  std::string author;      // report's
  std::string note;        // report's
  std::string monteCarlo;  // report's: the draws
} options;

void DefineRecordArgument(CLI::App& command) {
  command.add_option("file", options.input, "the titration's CSV record")
      ->required();
}

void DefineAnalyse(CLI::App& analyse, Invocation&) {
  DefineRecordArgument(analyse);
  DefineAnalysisOptions(analyse, options.analysis);
  DefineFormatOption(analyse, options.format, {"text", "json"});
}

int RunAnalyseCommand(Invocation&) {
  return RunAnalyse({options.input, ConditionsOf(options.analysis),
                     SummaryFormatOf(options.format)});
}

ReportRequest ReportRequestOf() {
  ReportRequest request;
  request.csvPath = options.input;
  PlotFormat format = PlotFormat::Svg;
  if (!PlotFormatOf(options.output, format) || format != PlotFormat::Pdf) {
    throw UsageError{"--output: " + Echoed(options.output) +
                     " is no PDF file's name (.pdf)"};
  }
  request.outputPath = options.output;
  CheckNoControls("--title", options.title);
  request.title = options.title;
  CheckNoControls("--author", options.author);
  request.author = options.author;
  CheckNoControls("--note", options.note);
  request.note = options.note;
  request.conditions = ConditionsOf(options.analysis);
  if (!options.monteCarlo.empty()) {
    double draws = 0;
    if (!ReadNumber(options.monteCarlo, draws) || draws != std::floor(draws) ||
        draws < kLeastMonteCarloDraws || draws > kMostMonteCarloDraws) {
      throw UsageError{fmt::format(
          "--monte-carlo: {} is no number of draws (write a whole number "
          "from {} to {})",
          Echoed(options.monteCarlo), kLeastMonteCarloDraws,
          kMostMonteCarloDraws)};
    }
    request.monteCarloDraws = static_cast<std::size_t>(draws);
  }
  return request;
}

void DefineReport(CLI::App& report, Invocation& invocation) {
  DefineRecordArgument(report);
  invocation.fileOptions.push_back(
      {report.add_option("--output", options.output, "the report: FILE.pdf")
           ->required(),
       &options.output});
  report.add_option("--title", options.title,
                    "the report's title (default: Titration)");
  report.add_option("--author", options.author,
                    "who hands the report in: the student or the group");
  report.add_option("--note", options.note,
                    "the class, or a note, shown under the author");
  report
      .add_option("--monte-carlo", options.monteCarlo,
                  "check the concentration's uncertainty with N draws, "
                  "drawn as a histogram")
      ->type_name("N");
  DefineAnalysisOptions(report, options.analysis);
}

int RunReportCommand(Invocation&) { return RunReport(ReportRequestOf()); }

}  // namespace

void DefineAnalysisOptions(CLI::App& command, AnalysisOptions& analysis) {
  command
      .add_option("--titrant", analysis.titrant,
                  "the base's concentration, mol/L (for the concentration "
                  "and the fit)")
      ->type_name("MOLAR");
  command
      .add_option("--sample", analysis.sample,
                  "the acid sample's volume, mL (for the concentration and "
                  "the fit)")
      ->type_name("ML");
  command
      .add_option("--threshold", analysis.threshold,
                  "the least peak of dpH/dV, pH/mL, that is an equivalence "
                  "point")
      ->type_name("PH_PER_ML")
      ->capture_default_str();
}

TitrationConditions ConditionsOf(const AnalysisOptions& analysis) {
  TitrationConditions conditions;
  conditions.titrantMolar = AmountArgument("--titrant", analysis.titrant,
                                           kMostMolar, "concentration");
  conditions.sampleMl =
      AmountArgument("--sample", analysis.sample, kMostMillilitres, "volume");
  conditions.thresholdPhPerMl = *AmountArgument(
      "--threshold", analysis.threshold, kMostSlopePhPerMl, "threshold");
  return conditions;
}

const LabCommand kAnalyseCommand = {
    .name = "analyse",
    .summary = "analyse a recorded titration again, without measuring",
    .usage =
        "  analyse   FILE.csv [--titrant MOLAR --sample ML] [--threshold "
        "PH_PER_ML]\n"
        "            [--format text|json]\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefineAnalyse,
    .run = RunAnalyseCommand,
};

const LabCommand kReportCommand = {
    .name = "report",
    .summary = "the one-page PDF report of a recorded titration",
    .usage =
        "  report    FILE.csv --output FILE.pdf [--titrant MOLAR --sample ML]\n"
        "            [--threshold PH_PER_ML] [--title TEXT]\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefineReport,
    .run = RunReportCommand,
};
