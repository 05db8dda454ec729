#include "lab/cli/plot_line.h"

#include "lab/report/plot_command.h"

namespace {

struct PlotOptions {
  std::string input;
  std::string output;
} options;

PlotRequest PlotRequestOf() {
  PlotRequest request;
  request.csvPath = options.input;
  std::string output = options.output;
  if (output.empty()) {
    // FILE.csv is drawn as FILE.svg.
    const std::size_t dot = options.input.rfind('.');
    const std::size_t slash = options.input.rfind('/');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    output = options.input.substr(0, hasExtension ? dot : std::string::npos) +
             ".svg";
  }
  request.outputPath = PlotPath("--output", output);
  return request;
}

void DefinePlot(CLI::App& plot, Invocation& invocation) {
  plot.add_option("file", options.input, "the CSV record")->required();
  invocation.fileOptions.push_back(
      {plot.add_option("--output", options.output,
                       "the picture: .svg, .png or .pdf (default: FILE.svg)"),
       &options.output});
}

int RunPlotCommand(Invocation&) { return RunPlot(PlotRequestOf()); }

}  // namespace

// A plot reads a file: no port is needed.
const LabCommand kPlotCommand = {
    .name = "plot",
    .summary = "draw a titration or log CSV with gnuplot",
    .usage = "  plot      FILE.csv [--output FILE.svg|.png|.pdf]\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefinePlot,
    .run = RunPlotCommand,
};
