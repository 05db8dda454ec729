#pragma once
// plot: a titration or a log record drawn by gnuplot.

#include <string>

struct PlotRequest {
  std::string csvPath;
  std::string outputPath;  // .svg, .png or .pdf
};

int RunPlot(const PlotRequest& request);
