#include "lab/cli/titrate_line.h"

#include <fmt/format.h>

#include "lab/cli/analysis_line.h"
#include "lab/common/number_text.h"
#include "lab/titration/titrate_command.h"

namespace {

struct TitrateOptions {
  std::string stepMl = "1";
  std::vector<std::string> stable;
  std::string timeout = "5m";
  std::string output;
  std::string format = "text";
  std::string plot;
  AnalysisOptions analysis;
} options;

TitrateRequest TitrateRequestOf(const std::string& port) {
  TitrateRequest request;
  request.port = port;
  double stepMl = 0;
  if (!ReadNumber(options.stepMl, stepMl) || !(stepMl > 0) ||
      stepMl > kMostMillilitres) {
    throw UsageError{fmt::format(
        "--step: {} is no volume (write mL above 0 and at most {}, with a "
        "'.', e.g. 0.5)",
        Echoed(options.stepMl), kMostMillilitres)};
  }
  request.stepMl = stepMl;
  request.criterion = CriterionArgument(options.stable);
  request.timeout = DurationArgument("--timeout", options.timeout);
  request.outputPath = options.output;
  request.plotPath = PlotPath("--plot", options.plot);
  request.format = SummaryFormatOf(options.format);
  request.conditions = ConditionsOf(options.analysis);
  return request;
}

void DefineTitrate(CLI::App& titrate, Invocation& invocation) {
  // Read as text: CLI11 would read a number through the locale.
  titrate
      .add_option("--step", options.stepMl,
                  "mL added for an empty line (default 1)")
      ->type_name("VOLUME");
  DefineWaitOptions(titrate, options.stable,
                    "when the pH is stable: DELTA/WINDOW (default: pH's "
                    "own criterion)",
                    options.timeout,
                    "give up a point whose pH is not stable after this");
  invocation.fileOptions.push_back(
      {titrate.add_option("--output", options.output,
                          "write the points to a new CSV file"),
       &options.output});
  invocation.fileOptions.push_back(
      {titrate.add_option("--plot", options.plot,
                          "draw the curve at the end: FILE.svg, .png or .pdf"),
       &options.plot});
  DefineAnalysisOptions(titrate, options.analysis);
  DefineFormatOption(titrate, options.format, {"text", "json"});
}

}  // namespace

const LabCommand kTitrateCommand = {
    .name = "titrate",
    .summary = "record a titration: a point per addition, stable pH",
    .usage =
        "  titrate   [--step VOLUME] [--stable [DELTA/WINDOW]] "
        "[--timeout DURATION]\n"
        "            [--output FILE.csv] [--plot FILE] [--format "
        "text|json]\n"
        "            [--titrant MOLAR --sample ML] [--threshold "
        "PH_PER_ML]\n"
        "            [--burette-u ML] [--titrant-u MOLAR] [--sample-u ML] "
        "[--expected MOLAR]\n",
    .opensPort = true,
    .endsCleanlyAtAStop = true,
    .define = DefineTitrate,
    .run = RunInSession<TitrateRequest, TitrateRequestOf, RunTitrate>,
};
