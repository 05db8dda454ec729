#pragma once
// Pictures of records through gnuplot: a titration curve with its slope and
// equivalence points, or a log's channels over time.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/analysis/titration_analysis.h"
#include "lab/common/duration.h"
#include "lab/session/channels.h"

enum class PlotFormat { Svg, Png, Pdf };

// From the output's extension; false for any other.
bool PlotFormatOf(const std::string& outputPath, PlotFormat& format);

// The format of an output already checked by PlotFormatOf.
PlotFormat PlotFormatFor(const std::string& outputPath);

// The gnuplot script of a titration: pH against volume, dpH/dV on the second
// axis, each equivalence point marked and labelled.
std::string TitrationScript(const std::vector<TitrationPoint>& points,
                            PlotFormat format, const std::string& outputPath);

// One row of a log as drawn.
struct LogPoint {
  double seconds = 0;  // since the first session's start
  std::array<std::optional<double>, kLabChannelCount> values;  // ph, mv, temp
  // A gap lies between this point and the one before: a new session, a port
  // that went away, a reading that failed, samples that were skipped.
  bool breakBefore = false;
};

// A log's curves, read from a record of one or more sessions.
struct LogCurves {
  std::array<bool, kLabChannelCount> logged{};  // the record's channels
  std::size_t sessions = 0;
  std::string firstStart;  // the first session's start, as the record has it
  std::string note;        // the first note a session gave; may be empty
  std::vector<LogPoint> points;  // in time order
};

// The gnuplot script of a log: one panel per logged channel against the
// time, temperature on the second axis, the curves broken at each gap; the
// title tells the start date and the note. Empty without a channel.
std::string LogScript(const LogCurves& curves, PlotFormat format,
                      const std::string& outputPath);

// Why a picture cannot be written at `outputPath` (its folder is missing or
// no folder), as one line; empty when it may be.
std::string PlotOutputProblem(const std::string& outputPath);

// Runs gnuplot on the script for `command` (the name its messages begin
// with); the exit status of the command: 0, or 2 with how to install gnuplot
// when it is missing, or 4 when the picture's folder is missing or gnuplot
// did not write the picture (no empty file is left).
int DrawWithGnuplot(std::string_view command, const std::string& script,
                    const std::string& outputPath);
