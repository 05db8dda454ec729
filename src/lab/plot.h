#pragma once
// Pictures of records through gnuplot: a titration curve with its slope and
// equivalence points, or a log's channels over time.

#include <string>
#include <vector>

#include "lab/titration_analysis.h"

enum class PlotFormat { Svg, Png, Pdf };

// From the output's extension; false for any other.
bool PlotFormatOf(const std::string& outputPath, PlotFormat& format);

// The format of an output already checked by PlotFormatOf.
PlotFormat PlotFormatFor(const std::string& outputPath);

// The gnuplot script of a titration: pH against volume, dpH/dV on the second
// axis, each equivalence point marked and labelled.
std::string TitrationScript(const std::vector<TitrationPoint>& points,
                            PlotFormat format, const std::string& outputPath);

// A log CSV read into its columns: names, then one row of cells each.
struct CsvTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// The gnuplot script of a log: one panel per logged channel against the
// elapsed time, temperature on the second axis. Empty without a channel.
std::string LogScript(const CsvTable& table, PlotFormat format,
                      const std::string& outputPath);

// Runs gnuplot on the script; the exit status of the command: 0, or 2 with
// how to install gnuplot when it is missing, or 4 when it failed.
int DrawWithGnuplot(const std::string& script, const std::string& outputPath);
