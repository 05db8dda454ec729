#pragma once
// What a file that a session is to append to holds already, and whether the
// session's rows fit it: a record takes rows of one format and one set of
// columns only.

#include <string>
#include <vector>

#include "lab/log_format.h"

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

// Reads as much of the file as it takes to know its format and columns.
ExistingRecord LookAtRecord(const std::string& path);

// Why rows of `format` with `fields` may not go at the end of `record`, as
// one line; empty when they may.
std::string AppendRefusal(const ExistingRecord& record,
                          const std::vector<std::string>& fields,
                          LogFormat format);
