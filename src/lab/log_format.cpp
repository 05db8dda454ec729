#include "lab/log_format.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include "lab/json_number.h"
#include "lab/value_text.h"

namespace {

constexpr std::string_view kProgramLine = "phm210-lab " PHM210_VERSION;

Json JsonValue(const std::optional<double>& value) {
  return value ? JsonNumber(*value) : Json(nullptr);
}

// A comment line holds one line: the note may not break out of it.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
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

}  // namespace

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
  const std::tm* local = std::localtime(&whole);
  if (local == nullptr) return "";
  char date[32];
  char offset[8];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", local);
  std::strftime(offset, sizeof offset, "%z", local);
  // %z gives +0100; ISO-8601 extended form wants +01:00.
  const std::string_view zone = offset;
  return fmt::format("{}.{:03}{}:{}", date, millis, zone.substr(0, 3),
                     zone.substr(3));
}

std::string HeaderText(const LogHeader& header, LogFormat format,
                       bool withColumns) {
  if (format == LogFormat::Ndjson) {
    Json start;
    start["kind"] = "start";
    start["program"] = "phm210-lab";
    start["version"] = PHM210_VERSION;
    start["port"] = header.port;
    start["start"] = header.startTime;
    start["interval_s"] =
        JsonNumber(std::chrono::duration<double>(header.interval).count());
    start["note"] = header.note.empty() ? Json(nullptr) : Json(header.note);
    if (!header.criteria.empty()) start["stable"] = CriteriaText(header);
    return start.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  std::string text = fmt::format("# {}\n# port: {}\n# start: {}\n",
                                 kProgramLine, OneLine(header.port),
                                 header.startTime);
  text += "# interval: " + DurationText(header.interval) + "\n";
  if (!header.note.empty()) text += "# note: " + OneLine(header.note) + "\n";
  if (!header.criteria.empty()) {
    text += "# stable: " + CriteriaText(header) + "\n";
  }
  if (withColumns) {
    text += "seq,time,elapsed_s";
    for (const std::size_t channel : header.channels) {
      text += ",";
      text += kLabChannels[channel].column;
    }
    text += ",status,latency_ms";
    if (!header.criteria.empty()) text += ",stable";
    text += "\n";
  }
  return text;
}

std::string RowText(const LogHeader& header, const LogRow& row,
                    LogFormat format) {
  const double elapsed = std::round(row.elapsedSeconds * 1000) / 1000;
  if (format == LogFormat::Ndjson) {
    Json object;
    object["seq"] = row.seq;
    object["time"] = row.time;
    object["elapsed_s"] = JsonNumber(elapsed);
    for (const std::size_t channel : header.channels) {
      object[std::string(kLabChannels[channel].column)] =
          JsonValue(row.values[channel]);
    }
    object["status"] = row.status;
    object["latency_ms"] =
        row.latencyMs
            ? JsonNumber(std::round(*row.latencyMs * 10) / 10)
            : Json(nullptr);
    if (!header.criteria.empty()) {
      object["stable"] = row.stable ? Json(*row.stable) : Json(nullptr);
    }
    return object.dump() + "\n";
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
