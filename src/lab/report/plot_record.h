#pragma once
// A record read for its picture: a titration's points, or a log's curves
// over all its sessions (CSV or NDJSON). The file is read as a stream and
// what is kept of it is bounded, so that no file, however large, takes the
// memory.

#include <string>
#include <vector>

#include "lab/analysis/titration_analysis.h"
#include "lab/report/plot.h"

// Far more points than a picture has pixels across: a longer log is drawn
// from every second, fourth, ... row, a longer titration is none.
inline constexpr std::size_t kMostPlotPoints = 100000;

struct PlotRecord {
  enum class Kind { None, Log, Titration } kind = Kind::None;
  LogCurves log;
  std::vector<TitrationPoint> titration;
  bool tooManyPoints = false;  // a titration beyond kMostPlotPoints
  // How a spreadsheet's CSV was read, where it differs from a record's own
  // form; empty for a record's own and for NDJSON.
  std::string form;
};

// Reads the record; false, with why as one line, when the file is no
// record of phm210-lab.
bool ReadPlotRecord(const std::string& path, PlotRecord& record,
                    std::string& why);
