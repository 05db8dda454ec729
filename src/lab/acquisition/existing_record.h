#pragma once
// What a file that a session is to append to holds already, and whether the
// session's rows fit it: a record takes rows of one format and one set of
// columns only.

#include <string>
#include <string_view>
#include <vector>

#include "lab/acquisition/log_format.h"

struct ExistingRecord {
  enum class Kind { Missing, Empty, Log, NotALog };
  Kind kind = Kind::Missing;
  LogFormat format = LogFormat::Csv;
  // The CSV column line's names, or the keys of the first NDJSON sample;
  // empty for an NDJSON record that has no sample yet.
  std::vector<std::string> fields;
  bool endsWithLineEnd = true;
  std::string unreadable;  // why a file that is there could not be read
};

// The kind of record a session appends to: how its CSV column line starts,
// what a file without one is called in a refusal, and whether the record
// may also be NDJSON or the line protocol (a log) or only CSV (an
// electrode's history).
struct RecordKind {
  std::string_view columnsStart;
  std::string_view name;
  bool otherFormats;
};
inline constexpr RecordKind kLogRecord{"seq,time,elapsed_s,",
                                       "record of phm210-lab log", true};
inline constexpr RecordKind kElectrodeHistory{
    "time,buffers,slope_mv_per_ph,", "electrode history of phm210-lab", false};

// Reads as much of the file as it takes to know its format and columns.
ExistingRecord LookAtRecord(const std::string& path,
                            const RecordKind& kind = kLogRecord);

// Why rows of `format` with `fields` may not go at the end of `record`, as
// one line; empty when they may.
std::string AppendRefusal(const ExistingRecord& record,
                          const std::vector<std::string>& fields,
                          LogFormat format,
                          const RecordKind& kind = kLogRecord);
