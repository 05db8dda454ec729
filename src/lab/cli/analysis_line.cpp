#include "lab/cli/analysis_line.h"

#include <fmt/format.h>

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

// A tolerance, +/- mL: more than a whole class A burette's is a slip.
constexpr double kMostToleranceMl = 5;

// The count of Monte Carlo draws, within the bounds the evaluation takes.
std::size_t DrawsArgument(const std::string& text) {
  if (text.empty()) return 0;
  std::uint64_t draws = 0;
  if (!ReadCount(text, kMostMonteCarloDraws, draws) ||
      draws < kLeastMonteCarloDraws) {
    throw UsageError{fmt::format(
        "--monte-carlo: {} is no number of draws (write a whole number from "
        "{} to {}: fewer leave the spread itself uncertain, more take "
        "minutes)",
        Echoed(text), kLeastMonteCarloDraws, kMostMonteCarloDraws)};
  }
  return static_cast<std::size_t>(draws);
}

// An option that means nothing without another: refused, so that a budget
// the student thinks is stated is not silently left out.
void NeedsOption(const std::string& text, const char* option, bool present,
                 const char* needed) {
  if (!text.empty() && !present) {
    throw UsageError{
        fmt::format("{} needs {} (the concentration's budget is worked out "
                    "with them)",
                    option, needed)};
  }
}

// Steeper than any titration curve's peak: a threshold beyond it is a slip.
constexpr double kMostSlopePhPerMl = 1000;

// analyse's or report's options: a run reads one of them.
struct AnalyseOptions {
  std::string input;
  AnalysisOptions analysis;
  std::string format = "text";
  std::string output;  // report's
  std::string title;   // report's
  std::string author;  // report's
  std::string note;    // report's
} options;

void DefineRecordArgument(CLI::App& command) {
  command.add_option("file", options.input, "the titration's CSV record")
      ->required();
}

void DefineAnalyse(CLI::App& analyse, Invocation&) {
  DefineRecordArgument(analyse);
  DefineAnalysisOptions(analyse, options.analysis);
  DefineMonteCarloOption(analyse, options.analysis);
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
  DefineAnalysisOptions(report, options.analysis);
  DefineMonteCarloOption(report, options.analysis);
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
  command
      .add_option("--burette-u", analysis.buretteU,
                  "the burette's tolerance, +/- mL, rectangular (default "
                  "0.05, a class A 50 mL burette)")
      ->type_name("ML");
  command
      .add_option("--titrant-u", analysis.titrantU,
                  "the titrant's concentration's standard uncertainty, "
                  "mol/L (default 0.2 % of it)")
      ->type_name("MOLAR");
  command
      .add_option("--sample-u", analysis.sampleU,
                  "the sample pipette's tolerance, +/- mL, rectangular "
                  "(default: a class A pipette's of that volume)")
      ->type_name("ML");
  command
      .add_option("--expected", analysis.expected,
                  "the concentration the sample should have, mol/L, to "
                  "compare the result with")
      ->type_name("MOLAR");
}

void DefineMonteCarloOption(CLI::App& command, AnalysisOptions& analysis) {
  command
      .add_option("--monte-carlo", analysis.monteCarlo,
                  "check the concentration's uncertainty with N draws of its "
                  "sources (100 to 100000)")
      ->type_name("N");
}

TitrationConditions ConditionsOf(const AnalysisOptions& analysis) {
  TitrationConditions conditions;
  conditions.titrantMolar = AmountArgument("--titrant", analysis.titrant,
                                           kMostMolar, "concentration");
  conditions.sampleMl =
      AmountArgument("--sample", analysis.sample, kMostMillilitres, "volume");
  conditions.thresholdPhPerMl = *AmountArgument(
      "--threshold", analysis.threshold, kMostSlopePhPerMl, "threshold");
  const bool both = conditions.titrantMolar && conditions.sampleMl;
  NeedsOption(analysis.titrantU, "--titrant-u",
              conditions.titrantMolar.has_value(), "--titrant");
  NeedsOption(analysis.sampleU, "--sample-u", conditions.sampleMl.has_value(),
              "--sample");
  NeedsOption(analysis.buretteU, "--burette-u", both, "--titrant and --sample");
  NeedsOption(analysis.expected, "--expected", both, "--titrant and --sample");
  NeedsOption(analysis.monteCarlo, "--monte-carlo", both,
              "--titrant and --sample");
  UncertaintySources& sources = conditions.sources;
  sources.buretteToleranceMl = AmountArgument("--burette-u", analysis.buretteU,
                                              kMostToleranceMl, "tolerance");
  sources.sampleToleranceMl = AmountArgument("--sample-u", analysis.sampleU,
                                             kMostToleranceMl, "tolerance");
  if (conditions.sampleMl && sources.sampleToleranceMl &&
      !(*sources.sampleToleranceMl < *conditions.sampleMl)) {
    throw UsageError{fmt::format(
        "--sample-u: {} is no tolerance of a {:g} mL sample (write one below "
        "its volume)",
        Echoed(analysis.sampleU), *conditions.sampleMl)};
  }
  sources.titrantUncertaintyMolar = AmountArgument(
      "--titrant-u", analysis.titrantU, kMostMolar, "uncertainty");
  if (conditions.titrantMolar && sources.titrantUncertaintyMolar &&
      !(*sources.titrantUncertaintyMolar < *conditions.titrantMolar)) {
    throw UsageError{fmt::format(
        "--titrant-u: {} is no uncertainty of a {:g} mol/L titrant (write one "
        "below its concentration)",
        Echoed(analysis.titrantU), *conditions.titrantMolar)};
  }
  conditions.expectedMolar = AmountArgument("--expected", analysis.expected,
                                            kMostMolar, "concentration");
  conditions.monteCarloDraws = DrawsArgument(analysis.monteCarlo);
  return conditions;
}

const LabCommand kAnalyseCommand = {
    .name = "analyse",
    .summary = "analyse a recorded titration again, without measuring",
    .usage =
        "  analyse   FILE.csv [--titrant MOLAR --sample ML] [--threshold "
        "PH_PER_ML]\n"
        "            [--burette-u ML] [--titrant-u MOLAR] [--sample-u ML]\n"
        "            [--expected MOLAR] [--monte-carlo N] [--format "
        "text|json]\n",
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
        "            [--threshold PH_PER_ML] [--title TEXT] [--author TEXT]\n"
        "            [--note TEXT] [--burette-u ML] [--titrant-u MOLAR]\n"
        "            [--sample-u ML] [--expected MOLAR] [--monte-carlo N]\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefineReport,
    .run = RunReportCommand,
};
