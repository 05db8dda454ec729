#include "lab/acquisition/existing_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/escaped_bytes.h"
#include "lab/common/record_lines.h"

namespace {

// An NDJSON line: the start object decides the format, the first sample its
// keys. Returns false for a line that is no object of a log.
bool TakeObject(const std::string& line, ExistingRecord& record, bool& done) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) return false;
  if (object.contains("kind")) return object["kind"] == "start";
  if (!object.contains("seq")) return false;
  for (const auto& item : object.items()) record.fields.push_back(item.key());
  done = true;
  return true;
}

std::string FormatName(LogFormat format) {
  switch (format) {
    case LogFormat::Csv:
      return "CSV";
    case LogFormat::Ndjson:
      return "NDJSON";
    case LogFormat::Influx:
      break;
  }
  return "InfluxDB line protocol";
}

std::string FieldList(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) {
    text += (text.empty() ? "" : ",") + field;
  }
  // A foreign file's line could be long: the message shows its start.
  constexpr std::size_t kShown = 120;
  return text.size() > kShown ? EscapedBytes(text.substr(0, kShown)) + "..."
                              : EscapedBytes(text);
}

}  // namespace

ExistingRecord LookAtRecord(const std::string& path, const RecordKind& kind) {
  ExistingRecord record;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return record;
  // A device or a FIFO never ends (/dev/zero) or has nothing to read back
  // (/dev/full): reading it for its columns would go on for ever.
  if (!std::filesystem::is_regular_file(path, error)) {
    record.kind = ExistingRecord::Kind::NotALog;
    record.unreadable =
        "it is no regular file (a device, a FIFO or a folder): rows are "
        "appended to a file";
    return record;
  }
  RecordLines lines(path);
  if (!lines.IsOpen()) {
    record.kind = ExistingRecord::Kind::NotALog;
    record.unreadable = "it cannot be read";
    return record;
  }
  record.kind = ExistingRecord::Kind::Empty;
  std::string line;
  bool seenComment = false, seenStart = false, done = false;
  while (!done && lines.Next(line)) {
    if (lines.Overlong() > 0) {
      record.kind = ExistingRecord::Kind::NotALog;
      return record;
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      seenComment = true;
      record.format = LogFormat::Csv;
      continue;
    }
    if (kind.otherFormats && line[0] == '{' && !seenComment) {
      record.format = LogFormat::Ndjson;
      if (!TakeObject(line, record, done)) {
        record.kind = ExistingRecord::Kind::NotALog;
        return record;
      }
      seenStart = true;
      continue;
    }
    // A point of the line protocol: its fields vary with the values there.
    if (kind.otherFormats && !seenComment && !seenStart &&
        line.rfind("phm210,port=", 0) == 0) {
      record.format = LogFormat::Influx;
      done = true;
      continue;
    }
    if (seenStart) {
      record.kind = ExistingRecord::Kind::NotALog;
      return record;
    }
    // The record's column line: anything else is some other file.
    if (line.rfind(kind.columnsStart, 0) != 0) {
      record.kind = ExistingRecord::Kind::NotALog;
      return record;
    }
    record.format = LogFormat::Csv;
    record.fields = Cells(line);
    done = true;
  }
  if (done || seenStart) {
    record.kind = ExistingRecord::Kind::Log;
  } else if (seenComment) {
    // Comments without a column line: no session of a log wrote this.
    record.kind = ExistingRecord::Kind::NotALog;
  }
  // Only the end of the file tells how it ends: the last byte is read apart.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (file && file.tellg() > 0) {
    file.seekg(-1, std::ios::end);
    char last = '\n';
    file.get(last);
    record.endsWithLineEnd = last == '\n';
  }
  return record;
}

std::string AppendRefusal(const ExistingRecord& record,
                          const std::vector<std::string>& fields,
                          LogFormat format, const RecordKind& kind) {
  switch (record.kind) {
    case ExistingRecord::Kind::Missing:
    case ExistingRecord::Kind::Empty:
      return {};
    case ExistingRecord::Kind::NotALog:
      return record.unreadable.empty() ? fmt::format("it is no {}", kind.name)
                                       : record.unreadable;
    case ExistingRecord::Kind::Log:
      break;
  }
  if (record.format != format) {
    return fmt::format("it is a record in {}; this session writes {}",
                       FormatName(record.format), FormatName(format));
  }
  if (record.fields.empty()) return {};
  bool same = record.fields == fields;
  if (format == LogFormat::Ndjson) {
    // An object's keys have no order.
    std::vector<std::string> had = record.fields, wanted = fields;
    std::sort(had.begin(), had.end());
    std::sort(wanted.begin(), wanted.end());
    same = had == wanted;
  }
  if (same) return {};
  return fmt::format(
      "its rows have the columns {}; this session's would have {}",
      FieldList(record.fields), FieldList(fields));
}
