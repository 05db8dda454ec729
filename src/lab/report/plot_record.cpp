#include "lab/report/plot_record.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "lab/common/quoted_input.h"
#include "lab/common/record_lines.h"
#include "lab/common/spreadsheet_csv.h"

namespace {

std::optional<double> NumberOf(const nlohmann::json& object,
                               const std::string& key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = -1;
  const char* from = text.data() + at;
  const auto [stop, error] = std::from_chars(from, from + count, value);
  return error == std::errc() && stop == from + count ? value : -1;
}

// The seconds since 1970 of a session's start, as LocalTimestamp writes it:
// 2026-12-12T19:03:04.123+01:00. None for other text.
std::optional<double> InstantOf(std::string_view text) {
  if (text.size() != 29 || text[10] != 'T' ||
      (text[23] != '+' && text[23] != '-')) {
    return std::nullopt;
  }
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2),
            day = Digits(text, 8, 2), hour = Digits(text, 11, 2),
            minute = Digits(text, 14, 2), second = Digits(text, 17, 2),
            millis = Digits(text, 20, 3), offsetHours = Digits(text, 24, 2),
            offsetMinutes = Digits(text, 27, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 ||
      second < 0 || millis < 0 || offsetHours < 0 || offsetMinutes < 0) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  const double offset =
      (text[23] == '-' ? -60.0 : 60.0) * (offsetHours * 60 + offsetMinutes);
  return static_cast<double>(sys_days{date}.time_since_epoch().count()) *
             86400 +
         hour * 3600 + minute * 60 + second + millis / 1000.0 - offset;
}

bool IsGap(std::string_view status) {
  return status == "disconnected" || status == "no-reply" ||
         status == "unreadable";
}

// A log's rows, gathered session by session.
struct LogReading {
  LogCurves curves;
  bool sessionStarting = true;  // the next row is a session's first
  std::string sessionStart;     // as the header has it
  std::optional<double> firstInstant;
  double offset = 0;  // the session's start after the first one's, seconds
  bool gapBefore = false;
  std::uint64_t stride = 1, rowsSeen = 0;
};

void StartSession(LogReading& reading) {
  ++reading.curves.sessions;
  reading.sessionStarting = true;
  reading.sessionStart.clear();
}

void TakeNote(LogReading& reading, const std::string& note) {
  if (reading.curves.note.empty()) reading.curves.note = note;
}

// Keeps every other point and reads only every other row from now on.
void Thin(LogReading& reading) {
  std::vector<LogPoint>& points = reading.curves.points;
  std::vector<LogPoint> kept;
  kept.reserve(points.size() / 2 + 1);
  for (std::size_t i = 0; i < points.size(); i += 2) {
    LogPoint point = points[i];
    if (i > 0 && points[i - 1].breakBefore) point.breakBefore = true;
    kept.push_back(point);
  }
  points = std::move(kept);
  reading.stride *= 2;
}

void AddRow(LogReading& reading, std::optional<double> elapsed,
            const std::array<std::optional<double>, kLabChannelCount>& values,
            std::string_view status) {
  if (!elapsed) return;
  LogCurves& curves = reading.curves;
  if (curves.sessions == 0) StartSession(reading);
  if (reading.sessionStarting) {
    reading.sessionStarting = false;
    const std::optional<double> instant = InstantOf(reading.sessionStart);
    const double lastSeconds =
        curves.points.empty() ? 0 : curves.points.back().seconds;
    if (curves.firstStart.empty()) {
      curves.firstStart = reading.sessionStart;
      reading.firstInstant = instant;
      reading.offset = 0;
    } else if (instant && reading.firstInstant &&
               *instant - *reading.firstInstant >= lastSeconds) {
      reading.offset = *instant - *reading.firstInstant;
    } else {
      // A start that cannot be placed in time: the session follows on.
      reading.offset = lastSeconds;
    }
    if (!curves.points.empty()) reading.gapBefore = true;
  }
  if (IsGap(status)) {
    reading.gapBefore = true;
    return;
  }
  LogPoint point{reading.offset + *elapsed, values,
                 reading.gapBefore || status == "skipped"};
  if (reading.rowsSeen++ % reading.stride != 0) {
    // A thinned-out row keeps its gap for the next point drawn.
    reading.gapBefore = point.breakBefore;
    return;
  }
  reading.gapBefore = false;
  curves.points.push_back(point);
  if (curves.points.size() >= kMostPlotPoints) Thin(reading);
}

// What the record turned out to be, as it is read.
struct Record {
  using Kind = PlotRecord::Kind;
  Kind kind = Kind::None;
  LogReading log;
  std::vector<TitrationPoint> titration;
  std::vector<std::string> columns;  // of a CSV record, as records name them
  CsvForm form;                      // of a CSV record
  bool columnsRenamed = false;       // a spreadsheet's names for them
  bool tooManyPoints = false;
};

int ColumnOf(const std::vector<std::string>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string_view Cell(const std::vector<std::string>& cells, int column) {
  return column >= 0 && static_cast<std::size_t>(column) < cells.size()
             ? std::string_view(cells[static_cast<std::size_t>(column)])
             : std::string_view();
}

bool TakeColumns(Record& record, const std::string& line,
                 bool hadByteOrderMark) {
  record.form = CsvFormOf(line, hadByteOrderMark);
  record.columns.clear();
  for (const std::string& written : CsvCells(line, record.form)) {
    record.columns.push_back(RecordColumnName(written));
    if (record.columns.back() != written) record.columnsRenamed = true;
  }
  if (record.columns.size() >= 2 && record.columns[0] == "volume_ml" &&
      record.columns[1] == "ph") {
    record.kind = Record::Kind::Titration;
    return true;
  }
  if (ColumnOf(record.columns, "elapsed_s") < 0) return false;
  record.kind = Record::Kind::Log;
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    record.log.curves.logged[channel] =
        ColumnOf(record.columns, kLabChannels[channel].column) >= 0;
  }
  return true;
}

void TakeCsvRow(Record& record, const std::string& line) {
  const std::vector<std::string> cells = CsvCells(line, record.form);
  const auto NumberOf = [&record](std::string_view cell) {
    return CsvNumber(cell, record.form);
  };
  if (record.kind == Record::Kind::Titration) {
    const auto volume = NumberOf(Cell(cells, 0));
    const auto ph = NumberOf(Cell(cells, 1));
    // A row without both numbers is no point of the curve.
    if (!volume || !ph) return;
    if (record.titration.size() >= kMostPlotPoints) {
      record.tooManyPoints = true;
      return;
    }
    record.titration.push_back({*volume, *ph});
    return;
  }
  // A row cut short (a copy that lost its end) is no reading: a gap.
  if (cells.size() != record.columns.size()) {
    record.log.gapBefore = true;
    return;
  }
  std::array<std::optional<double>, kLabChannelCount> values;
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    values[channel] = NumberOf(
        Cell(cells, ColumnOf(record.columns, kLabChannels[channel].column)));
  }
  AddRow(record.log,
         NumberOf(Cell(cells, ColumnOf(record.columns, "elapsed_s"))), values,
         Cell(cells, ColumnOf(record.columns, "status")));
}

// One NDJSON line: a session's start object or a sample. False for a line
// that is neither.
bool TakeObject(Record& record, const std::string& line) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) return false;
  LogReading& log = record.log;
  if (object.contains("kind")) {
    if (object["kind"] != "start") return false;
    record.kind = Record::Kind::Log;
    StartSession(log);
    if (object.contains("start") && object["start"].is_string()) {
      log.sessionStart = object["start"].get<std::string>();
    }
    if (object.contains("note") && object["note"].is_string()) {
      TakeNote(log, object["note"].get<std::string>());
    }
    return true;
  }
  if (!object.contains("seq")) return false;
  record.kind = Record::Kind::Log;
  std::array<std::optional<double>, kLabChannelCount> values;
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    const std::string key(kLabChannels[channel].column);
    if (object.contains(key)) log.curves.logged[channel] = true;
    values[channel] = NumberOf(object, key);
  }
  const auto status = object.find("status");
  AddRow(log, NumberOf(object, "elapsed_s"), values,
         status != object.end() && status->is_string()
             ? status->get_ref<const std::string&>()
             : std::string());
  return true;
}

// A CSV comment: a session's first line, its start or its note.
void TakeComment(Record& record, const std::string& line) {
  const auto after =
      [&line](std::string_view lead) -> std::optional<std::string> {
    if (line.compare(0, lead.size(), lead) != 0) return std::nullopt;
    return line.substr(lead.size());
  };
  if (after("# phm210-lab")) {
    StartSession(record.log);
  } else if (const auto start = after("# start: ")) {
    record.log.sessionStart = *start;
  } else if (const auto note = after("# note: ")) {
    TakeNote(record.log, *note);
  }
}

// Reads the record; false with the reason when the file is no record.
bool ReadRecord(const std::string& path, Record& record, std::string& why) {
  RecordLines lines(path);
  if (!lines.IsOpen()) {
    std::error_code error;
    why = std::filesystem::exists(path, error) ? "it cannot be read"
                                               : "there is no such file";
    return false;
  }
  std::string line;
  bool hadByteOrderMark = false;
  // The first line that is no comment decides: an object makes an NDJSON
  // record, where lines that are no object of a log are passed over.
  enum class Format { Unknown, Csv, Ndjson } format = Format::Unknown;
  for (bool first = true; lines.Next(line); first = false) {
    if (first && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
      hadByteOrderMark = true;
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      TakeComment(record, line);
      continue;
    }
    if (format == Format::Unknown && line[0] != '{') {
      format = Format::Csv;
      if (!TakeColumns(record, line, hadByteOrderMark)) {
        why = fmt::format(
            "its first line {} is not the column line of a titration or a "
            "log: a titration's begins with the volume (mL) and the pH, as "
            "in volume_ml,ph (or V;pH from a spreadsheet), with rows such as "
            "10.5,8.73; a log's has elapsed_s and its channels (ph, mv, "
            "temp_c)",
            QuotedInput(line));
        return false;
      }
    } else if (format == Format::Csv) {
      TakeCsvRow(record, line);
    } else {
      format = Format::Ndjson;
      TakeObject(record, line);
    }
  }
  if (record.kind == Record::Kind::None) {
    why = "it holds no titration and no log";
    return false;
  }
  return true;
}

}  // namespace

bool ReadPlotRecord(const std::string& path, PlotRecord& record,
                    std::string& why) {
  Record read;
  const bool isRecord = ReadRecord(path, read, why);
  record.kind = read.kind;
  record.log = std::move(read.log.curves);
  record.titration = std::move(read.titration);
  record.tooManyPoints = read.tooManyPoints;
  record.form = CsvFormText(read.form);
  if (read.columnsRenamed) {
    record.form += std::string(record.form.empty() ? "" : ", ") +
                   "columns named as a spreadsheet names them";
  }
  return isRecord;
}
