#pragma once
// The record of a session: its header and one row per sample, as CSV, as
// NDJSON (one JSON object a line) or as InfluxDB's line protocol (a point a
// line, no header: not every reader of the protocol takes comment lines).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"

enum class LogFormat { Csv, Ndjson, Influx };

// ISO-8601 local time with its offset, to the millisecond:
// 2026-12-12T19:03:04.123+01:00.
std::string LocalTimestamp(std::chrono::system_clock::time_point time);

struct LogHeader {
  std::string port;
  std::string startTime;  // LocalTimestamp
  Duration interval{};
  std::string note;  // empty: no note
  ChannelSet channels;
  // Per logged channel, in the order of `channels`; empty without --stable.
  std::vector<StabilityCriterion> criteria;
};

struct LogRow {
  std::uint64_t seq = 0;
  std::string time;                                // LocalTimestamp
  std::chrono::system_clock::time_point wallTime;  // the same instant
  double elapsedSeconds = 0;
  std::array<std::optional<double>, kLabChannelCount> values;
  std::string_view status;
  std::optional<double> latencyMs;  // none when no query could be sent
  std::optional<bool> stable;       // only with --stable
};

// The names of a row's fields, in their order: the CSV column line's, the
// keys of an NDJSON sample.
std::vector<std::string> RowFields(const LogHeader& header);

// The comment lines that open a CSV record of any command: the program and
// its version, the port and the start; then the note, when there is one.
std::string RecordOpeningLines(std::string_view port,
                               std::string_view startTime);
std::string NoteLine(std::string_view note);

// The comment lines (CSV) or the start object (NDJSON), each line ended; no
// text for Influx. The CSV column line follows the comments when
// `withColumns`.
std::string HeaderText(const LogHeader& header, LogFormat format,
                       bool withColumns);

std::string RowText(const LogHeader& header, const LogRow& row,
                    LogFormat format);

// A row's status: the worst of its channels', else "skipped" when samples
// before it were overrun, else "ok".
std::string_view RowStatus(const std::vector<SampleStatus>& statuses,
                           bool afterSkip);

// A tag value of the line protocol: ',', '=', ' ' and a backslash each
// escaped with a backslash, and control characters, which no line may hold,
// written as \xHH.
std::string InfluxTagText(std::string_view value);
