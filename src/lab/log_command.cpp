// log: one row per sample on a fixed schedule, until a count, a duration or a
// stop signal.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "lab/existing_record.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/meter.h"
#include "lab/row_output.h"
#include "lab/session_summary.h"
#include "lab/stable_wait.h"
#include "lab/value_text.h"
#include "platform/stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest single sleep: a stop signal does not cut a sleep short, so the
// schedule wakes this often to look for one.
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);

// Readings shown in the status line's trend.
constexpr std::size_t kTrendLength = 20;

// Sleeps until `due`; false when a stop signal came first.
bool SleepUntil(Clock::time_point due) {
  for (;;) {
    if (StopSignalled()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= due) return true;
    std::this_thread::sleep_until(std::min(due, now + kStopCheckPace));
  }
}

struct Session {
  const LogRequest& request;
  Meter& meter;
  LogHeader header;
  RowOutput output;
  Clock::time_point start;
  std::chrono::system_clock::time_point wallStart;
  SessionSummary summary;
  ChannelWatches watches;
  std::deque<double> trend;  // recent readings of the first logged channel
  bool connected = true;
  std::uint64_t skippedBeforeNext = 0;
  std::array<std::optional<double>, kLabChannelCount> lastValues;
  bool anyReading = false;  // a session without one has failed
  ExistingRecord existing;  // what an appended-to file held before
};

void NoteConnection(Session& session, bool connectedNow,
                    const std::string& time) {
  if (connectedNow == session.connected) return;
  session.connected = connectedNow;
  Message(connectedNow
              ? fmt::format("{} the port {} is back; logging resumes", time,
                            session.request.port)
              : fmt::format("{} the port {} went away; trying it again at "
                            "every sample",
                            time, session.request.port));
}

void ShowProgress(Session& session, Duration elapsed) {
  if (!LiveStatusWanted()) return;
  std::string line = fmt::format(
      "{} s  #{}",
      WithLocalePoint(fmt::format(
          "{:.1f}", std::chrono::duration<double>(elapsed).count())),
      session.summary.samples);
  for (const std::size_t channel : session.request.channels) {
    const auto& value = session.lastValues[channel];
    line += fmt::format("  {} {}", kLabChannels[channel].name,
                        value ? LocaleText(*value) : "-");
  }
  line += fmt::format("  gaps {}",
                      session.summary.skipped + session.summary.failed);
  const std::vector<double> recent(session.trend.begin(), session.trend.end());
  line += "  " + TrendText(recent.data(), recent.size());
  ShowStatusLine(line);
}

// Takes sample `index`. Returns false when a stop signal came during the
// sample (no row then) or the row could not be written (`failed` set).
bool TakeSample(Session& session, std::uint64_t index, bool& failed) {
  const Clock::time_point taken = Clock::now();
  const std::string time = LocalTimestamp(
      session.wallStart +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          taken - session.start));
  LogRow row;
  row.seq = index + 1;
  row.time = time;
  row.elapsedSeconds =
      std::chrono::duration<double>(taken - session.start).count();
  std::vector<SampleStatus> statuses;
  bool queried = false;
  for (const std::size_t channel : session.request.channels) {
    if (StopSignalled()) return false;
    const ChannelMeasurement measured =
        session.meter.Measure(kLabChannels[channel].meterChannel);
    statuses.push_back(measured.status);
    queried = queried || measured.status != SampleStatus::Disconnected;
    if (measured.status == SampleStatus::Ok) {
      row.values[channel] = measured.value;
      session.anyReading = true;
    }
  }
  const Clock::time_point done = Clock::now();
  if (queried) {
    row.latencyMs =
        std::chrono::duration<double, std::milli>(done - taken).count();
  }
  row.status = RowStatus(statuses, session.skippedBeforeNext > 0);
  NoteConnection(session, session.meter.Connected(), time);

  const double minutes =
      std::chrono::duration<double, std::ratio<60>>(taken - session.start)
          .count();
  const Duration at = taken - session.start;
  bool complete = true;
  for (const std::size_t channel : session.request.channels) {
    NoteReading(session.watches, channel, at, row.values[channel]);
    complete = complete && row.values[channel].has_value();
    session.lastValues[channel] = row.values[channel];
  }
  if (session.request.stable) row.stable = AllStable(session.watches);

  std::string error;
  if (!WriteWhole(session.output,
                  RowText(session.header, row, session.request.format),
                  error)) {
    Message(fmt::format("cannot write on {}: {}", session.output.name, error));
    failed = true;
    return false;
  }
  // The summary tells of the rows in the record, so a row that could not be
  // written counts nowhere.
  ++session.summary.samples;
  if (!complete) ++session.summary.failed;
  for (const std::size_t channel : session.request.channels) {
    if (row.values[channel]) {
      AddToStatistics(session.summary.channels[channel], minutes,
                      *row.values[channel]);
    }
  }
  session.skippedBeforeNext = 0;
  const auto& first = row.values[session.request.channels.front()];
  if (first) {
    session.trend.push_back(*first);
    if (session.trend.size() > kTrendLength) session.trend.pop_front();
  }
  ShowProgress(session, done - session.start);
  return true;
}

// Refuses, before the port is touched, a file that the session may not
// write: one that is there without --append, or a record whose format or
// columns differ from the session's (its rows would not read back).
int CheckOutput(Session& session) {
  const LogRequest& request = session.request;
  if (request.outputPath.empty()) return kExitDone;
  session.existing = LookAtRecord(request.outputPath);
  if (session.existing.kind == ExistingRecord::Kind::Missing) return kExitDone;
  if (!request.append) {
    Message(request.outputPath +
            " exists; give --append to add to it, or another name");
    return kExitUsage;
  }
  const std::string refusal = AppendRefusal(
      session.existing, RowFields(session.header), request.format);
  if (refusal.empty()) return kExitDone;
  Message(fmt::format("cannot append to {}: {}; give another --output",
                      request.outputPath, refusal));
  return kExitUsage;
}

int OpenOutput(Session& session) {
  const LogRequest& request = session.request;
  if (request.outputPath.empty()) {
    session.output = StandardOutputRows();
    return kExitDone;
  }
  std::string error;
  switch (
      OpenRowFile(request.outputPath, request.append, session.output, error)) {
    case OpenOutcome::Opened:
      return kExitDone;
    case OpenOutcome::Exists:
      Message(request.outputPath +
              " exists; give --append to add to it, or another name");
      return kExitUsage;
    case OpenOutcome::Failed:
      break;
  }
  Message(fmt::format("cannot open {}: {}", request.outputPath, error));
  return kExitOutputFailed;
}

}  // namespace

int RunLog(const LogRequest& request, LabSession& lab) {
  Session session{request, lab.meter, {},   {}, {}, {},    {},
                  {},      {},        true, 0,  {}, false, {}};
  CatchStopSignals();
  session.header.port = request.port;
  session.header.interval = request.interval;
  session.header.note = request.note;
  session.header.channels = request.channels;
  session.watches = WatchesFor(request.channels, request.criterion);
  for (const std::size_t channel : request.channels) {
    if (request.stable) {
      session.header.criteria.push_back(
          session.watches.watches[channel].criterion);
    }
  }

  if (const int status = CheckOutput(session); status != kExitDone) {
    return status;
  }
  // A port that never opened gives no rows: "disconnected" tells of a port
  // that was there and went away.
  if (!lab.meter.Start()) {
    lab.meter.End();
    Message(fmt::format("no reading: the port {} {}", request.port,
                        lab.meter.PortProblem()));
    return kExitNoReading;
  }
  if (const int status = OpenOutput(session); status != kExitDone) {
    lab.meter.End();
    return status;
  }
  session.wallStart = std::chrono::system_clock::now();
  session.start = Clock::now();
  session.header.startTime = LocalTimestamp(session.wallStart);

  int status = kExitDone;
  std::string error;
  const ExistingRecord::Kind had = session.existing.kind;
  const bool withColumns = had == ExistingRecord::Kind::Missing ||
                           had == ExistingRecord::Kind::Empty;
  // A record whose last row lost its line end (a copy cut short) gets the
  // session on a line of its own, not glued to that row.
  const std::string apart = session.existing.endsWithLineEnd ? "" : "\n";
  if (!WriteWhole(
          session.output,
          apart + HeaderText(session.header, request.format, withColumns),
          error)) {
    Message(fmt::format("cannot write on {}: {}", session.output.name, error));
    status = kExitOutputFailed;
  }

  const auto interval = request.interval;
  for (std::uint64_t index = 0; status == kExitDone;) {
    if (request.count && index >= *request.count) break;
    const Clock::time_point due =
        session.start + interval * static_cast<Duration::rep>(index);
    if (request.duration) {
      // With no interval the samples have no due time: the clock decides.
      const Clock::time_point limit = session.start + *request.duration;
      if ((interval.count() > 0 ? due : Clock::now()) >= limit) break;
    }
    if (!SleepUntil(due)) break;
    bool failed = false;
    if (!TakeSample(session, index, failed)) {
      if (failed) status = kExitOutputFailed;
      break;
    }
    ++index;
    if (interval.count() == 0) continue;
    // A sample that ran past the next one's due time overran it: every
    // sample due before now but the last is skipped, and that last one is
    // taken at once.
    const auto late = Clock::now() - session.start;
    auto lastDue = static_cast<std::uint64_t>(late / interval);
    if (request.count) lastDue = std::min(lastDue, *request.count);
    if (lastDue > index) {
      const std::uint64_t skipped = lastDue - index;
      session.summary.skipped += skipped;
      session.skippedBeforeNext = skipped;
      index = lastDue;
    }
  }
  lab.meter.End();
  CloseRowOutput(session.output);
  ClearStatusLine();
  if (status == kExitDone || status == kExitOutputFailed) {
    std::string summary = SummaryText(session.summary, request.channels,
                                      Clock::now() - session.start);
    std::fputs(summary.c_str(), stderr);
  }
  if (status == kExitDone && !session.anyReading) {
    Message(fmt::format("no reading at all from the port {}", request.port));
    status = kExitNoReading;
  }
  return status;
}
