#pragma once
// A titration record's points as analyse and report take them: the CSV read
// strictly, line by line (a cell that is no number, a row of the wrong
// shape, a pH no meter gives is refused with its line, never passed over),
// then prepared for the evaluation: in volume order, a volume given twice
// merged, a row that breaks the order titrate took the points in left out,
// a single point far off the curve left out. Every change is said, with the
// line it comes from, so that no figure rests on a change the student did
// not see.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/analysis/titration_analysis.h"

// A pH meter reads within this range; a cell outside it is a typo (51.3 for
// 5.13), not a reading.
inline constexpr double kLowestPh = -2;
inline constexpr double kHighestPh = 16;

// At most this many rows of points: far more than any titration has.
inline constexpr std::size_t kMostTitrationRows = 100000;

// A row's echo in a refusal is cut after this many bytes.
inline constexpr std::size_t kEchoedRowBytes = 40;

// One row of points as the file has it.
struct TitrationRow {
  std::size_t line;  // in the file, from 1
  double volumeMl;
  double ph;
  std::string phText;  // the pH cell as written ("8.10")
};

struct TitrationRows {
  std::vector<TitrationRow> rows;  // in the file's order
  // Written by titrate (its "# phm210-lab" comment): the rows are in the
  // order the points were taken, volumes rising.
  bool takenInOrder = false;
  // How a spreadsheet's file was read where it differs from a record's own
  // form ("';' between cells, decimal commas"); empty for a record's own.
  std::string form;
};

// The column line a titration's file begins with, and a row under it, as a
// refusal shows them.
inline constexpr std::string_view kTitrationColumnLine = "volume_ml,ph";
inline constexpr std::string_view kTitrationExampleRow = "10.5,8.73";

// Why a file gives no rows, and the exit status that goes with it.
struct TitrationReadProblem {
  enum class Kind {
    NoFile,       // missing or unreadable
    NoTitration,  // its columns do not begin volume_ml,ph; `text` echoes
                  // its column line, when it has one
    Refused,      // a row or the file refused; `text` names the line
  } kind;
  std::string text;  // one line, without the file's name
};

// Reads the record at `path`; the problem when it cannot be taken whole.
std::optional<TitrationReadProblem> ReadTitrationRows(const std::string& path,
                                                      TitrationRows& rows);

// What the preparation changed, said as a student reads it.
struct TitrationAdjustment {
  enum class Kind { Merged, Sorted, LeftOut, Outlier } kind;
  std::vector<std::size_t> lines;  // the rows concerned, rising
  double volumeMl;
  double ph;         // the point's pH; of a merged point, the mean
  std::string text;  // with '.' as the decimal point
};

// "merged", "sorted", "left-out", "outlier".
const char* AdjustmentKindName(TitrationAdjustment::Kind kind);

struct PreparedTitration {
  std::vector<TitrationPoint> points;            // rising volumes, each once
  std::vector<TitrationAdjustment> adjustments;  // by their first line
};

// The points the evaluation takes, and every change made to get them.
PreparedTitration PrepareTitration(const TitrationRows& rows);
