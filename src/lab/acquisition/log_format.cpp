#include "lab/acquisition/log_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include "base/escaped_bytes.h"
#include "lab/common/json_fields.h"
#include "lab/common/value_text.h"

namespace {

constexpr std::string_view kProgramLine = "phm210-lab " PHM210_VERSION;

// A comment line holds one line: the note may not break out of it.
std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; },
      ' ');
  return line;
}

std::string CriteriaText(const LogHeader& header) {
  std::string text;
  for (std::size_t i = 0; i < header.criteria.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += std::string(kLabChannels[header.channels[i]].name) + " " +
            CriterionText(header.criteria[i]);
  }
  return text;
}

std::string Milliseconds(double value) { return fmt::format("{:.1f}", value); }

// The minutes from 1970 to a broken-down time, read as if it were UTC, so
// that two readings of one instant differ by the zone's offset.
int MinutesSinceEpoch(const std::tm& time) {
  using namespace std::chrono;
  const sys_days day{year{time.tm_year + 1900} /
                     month{static_cast<unsigned>(time.tm_mon + 1)} /
                     static_cast<unsigned>(time.tm_mday)};
  return static_cast<int>(day.time_since_epoch().count()) * 24 * 60 +
         time.tm_hour * 60 + time.tm_min;
}

// measurement,port=... ph=7.01,mv=-12.3,status="ok" NANOSECONDS: a missing
// value is a field left out, as the protocol has no null.
std::string InfluxRowText(const LogHeader& header, const LogRow& row) {
  std::string text = "phm210,port=" + InfluxTagText(header.port) + " ";
  for (const std::size_t channel : header.channels) {
    if (!row.values[channel]) continue;
    // A field's number without an 'i' is a float, whatever its digits.
    text += fmt::format("{}={},", kLabChannels[channel].column,
                        ShortestText(*row.values[channel]));
  }
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               row.wallTime.time_since_epoch())
                               .count();
  return text + fmt::format("status=\"{}\" {}\n", row.status, nanoseconds);
}

}  // namespace

std::string InfluxTagText(std::string_view value) {
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      text += fmt::format("\\x{:02x}", byte);
      continue;
    }
    // Two backslashes read as one, so a port's own (\\.\COM10) survives.
    if (c == ',' || c == '=' || c == ' ' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

std::string LocalTimestamp(std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      time.time_since_epoch());
  auto seconds = sinceEpoch.count() / 1000;
  auto millis = sinceEpoch.count() % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm local{};
  std::tm utc{};
  {
    // localtime and gmtime share one buffer: each result is copied at once,
    // and the live view's threads take their turns at it.
    static std::mutex sharedBuffer;
    const std::lock_guard lock(sharedBuffer);
    const std::tm* localResult = std::localtime(&whole);
    if (localResult == nullptr) return "";
    local = *localResult;
    const std::tm* utcResult = std::gmtime(&whole);
    if (utcResult == nullptr) return "";
    utc = *utcResult;
  }
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  // The offset is worked out here: Windows' C library writes the zone's
  // name for strftime's %z, not its offset.
  const int offset = MinutesSinceEpoch(local) - MinutesSinceEpoch(utc);
  const int size = offset < 0 ? -offset : offset;
  return fmt::format("{}.{:03}{}{:02}:{:02}", date, millis,
                     offset < 0 ? '-' : '+', size / 60, size % 60);
}

std::vector<std::string> RowFields(const LogHeader& header) {
  std::vector<std::string> fields = {"seq", "time", "elapsed_s"};
  for (const std::size_t channel : header.channels) {
    fields.emplace_back(kLabChannels[channel].column);
  }
  fields.insert(fields.end(), {"status", "latency_ms"});
  if (!header.criteria.empty()) fields.emplace_back("stable");
  return fields;
}

std::string RecordOpeningLines(std::string_view port,
                               std::string_view startTime) {
  return fmt::format("# {}\n# port: {}\n# start: {}\n", kProgramLine,
                     OneLine(port), OneLine(startTime));
}

std::string NoteLine(std::string_view note) {
  return note.empty() ? "" : "# note: " + OneLine(note) + "\n";
}

std::string HeaderText(const LogHeader& header, LogFormat format,
                       bool withColumns) {
  if (format == LogFormat::Influx) return "";
  if (format == LogFormat::Ndjson) {
    JsonFields start;
    AddText(start, "kind", "start");
    AddText(start, "program", "phm210-lab");
    AddText(start, "version", PHM210_VERSION);
    AddText(start, "port", header.port);
    AddText(start, "start", header.startTime);
    AddNumber(start, "interval_s",
              std::chrono::duration<double>(header.interval).count());
    if (header.note.empty()) {
      AddNull(start, "note");
    } else {
      AddText(start, "note", header.note);
    }
    if (!header.criteria.empty())
      AddText(start, "stable", CriteriaText(header));
    return ObjectText(start) + "\n";
  }
  std::string text = RecordOpeningLines(header.port, header.startTime);
  text += "# interval: " + DurationText(header.interval) + "\n";
  text += NoteLine(header.note);
  if (!header.criteria.empty()) {
    text += "# stable: " + CriteriaText(header) + "\n";
  }
  if (withColumns) {
    std::string columns;
    for (const std::string& field : RowFields(header)) {
      columns += (columns.empty() ? "" : ",") + field;
    }
    text += columns + "\n";
  }
  return text;
}

std::string RowText(const LogHeader& header, const LogRow& row,
                    LogFormat format) {
  const double elapsed = std::round(row.elapsedSeconds * 1000) / 1000;
  if (format == LogFormat::Influx) return InfluxRowText(header, row);
  if (format == LogFormat::Ndjson) {
    JsonFields object;
    AddInteger(object, "seq", row.seq);
    AddText(object, "time", row.time);
    AddNumber(object, "elapsed_s", elapsed);
    for (const std::size_t channel : header.channels) {
      AddNumber(object, kLabChannels[channel].column, row.values[channel]);
    }
    AddText(object, "status", row.status);
    AddNumber(object, "latency_ms",
              row.latencyMs
                  ? std::optional<double>(std::round(*row.latencyMs * 10) / 10)
                  : std::nullopt);
    if (!header.criteria.empty()) AddBoolean(object, "stable", row.stable);
    return ObjectText(object) + "\n";
  }
  std::string text =
      fmt::format("{},{},{:.3f}", row.seq, row.time, row.elapsedSeconds);
  for (const std::size_t channel : header.channels) {
    text += ",";
    if (row.values[channel]) text += ShortestText(*row.values[channel]);
  }
  text += ",";
  text += row.status;
  text += ",";
  if (row.latencyMs) text += Milliseconds(*row.latencyMs);
  if (!header.criteria.empty()) {
    text += ",";
    if (row.stable) text += *row.stable ? "yes" : "no";
  }
  text += "\n";
  return text;
}

std::string_view RowStatus(const std::vector<SampleStatus>& statuses,
                           bool afterSkip) {
  for (const SampleStatus wanted :
       {SampleStatus::Disconnected, SampleStatus::NoReply,
        SampleStatus::Unreadable}) {
    if (std::find(statuses.begin(), statuses.end(), wanted) != statuses.end()) {
      return StatusWord(wanted);
    }
  }
  return afterSkip ? "skipped" : "ok";
}
