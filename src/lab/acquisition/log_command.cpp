// log: one row per sample on a fixed schedule, until a count, a duration or a
// stop signal.

#include "lab/acquisition/log_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "lab/acquisition/existing_record.h"
#include "lab/acquisition/sampler.h"
#include "lab/acquisition/session_summary.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/common/quoted_input.h"
#include "lab/common/row_output.h"
#include "lab/common/value_text.h"
#include "lab/publish/reading_publisher.h"
#include "lab/session/meter.h"
#include "lab/session/stable_wait.h"

namespace {

// The longest single sleep: a stop does not cut a sleep short, so the
// schedule wakes this often to look for one.
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);

// Readings shown in the status line's trend.
constexpr std::size_t kTrendLength = 20;

// Sleeps until `due` of the session's clock; false when a stop came first,
// or `failed` (the spool's file), which is asked at every wake.
bool SleepUntil(LabSession& lab, Duration due,
                const std::function<bool()>& failed) {
  for (;;) {
    if (lab.stopRequested() || failed()) return false;
    const Duration now = lab.clock.Now();
    if (now >= due) return true;
    lab.clock.SleepUntil(std::min(due, now + kStopCheckPace));
  }
}

struct Session {
  Session(const LogRequest& logRequest, LabSession& labSession)
      : request(logRequest), lab(labSession) {}

  const LogRequest& request;
  LabSession& lab;
  LogHeader header;
  RowOutput output;
  SessionSummary summary;
  std::deque<double> trend;  // recent readings of the first logged channel
  bool connected = true;
  std::array<std::optional<double>, kLabChannelCount> lastValues;
  bool anyReading = false;  // a session without one has failed
  ExistingRecord existing;  // what an appended-to file held before
  // With --publish: every sample waits here until the broker took it.
  std::unique_ptr<SampleSpool> spool;
  std::unique_ptr<ReadingPublisher> publisher;  // none: not publishing
  bool brokerConnected = true;
  bool toldOfDrops = false;
  // Why the spool's file could no longer be written, once it could not.
  std::string spoolProblem;
  bool toldOfRewrite = false;
};

// Says at once that the spool's file failed. True when a write failed,
// ever: the file then lacks what the session says it keeps, and the session
// ends. A rewrite that failed leaves the file whole, growing: said, once.
bool SpoolFailed(Session& session) {
  if (!session.spool) return false;
  const SampleSpool::FileProblem problem = session.spool->TakeFileProblem();
  if (!problem.reason.empty() && problem.intact && !session.toldOfRewrite) {
    session.toldOfRewrite = true;
    Message(fmt::format(
        "the spool {}: {}; it keeps every sample that waits, and grows until "
        "it can be",
        session.spool->FileName(), problem.reason));
  }
  if (!problem.reason.empty() && !problem.intact &&
      session.spoolProblem.empty()) {
    session.spoolProblem = problem.reason;
    Message(fmt::format(
        "cannot write on the spool {}: {}; the session ends, and what is not "
        "published may be sent again or be missing next time",
        session.spool->FileName(), problem.reason));
  }
  return !session.spoolProblem.empty();
}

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

// The broker's comings and goings, and the first sample dropped, each said
// once when it happens.
void NoteBroker(Session& session, const std::string& time) {
  const bool connectedNow = session.publisher->Connected();
  if (connectedNow != session.brokerConnected) {
    session.brokerConnected = connectedNow;
    Message(connectedNow
                ? fmt::format("{} the broker is back; the waiting samples "
                              "follow in order",
                              time)
                : fmt::format("{} the broker went away; samples wait until "
                              "it is back",
                              time));
  }
  if (!session.toldOfDrops && session.spool->Now().dropped > 0) {
    session.toldOfDrops = true;
    Message(fmt::format(
        "{} {} samples wait, the --spool-limit: the oldest are dropped to "
        "keep the newest",
        time, session.request.publish->spoolLimit));
  }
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
  if (session.spool) {
    line += fmt::format("  waiting {}", session.spool->Now().waiting);
  }
  const std::vector<double> recent(session.trend.begin(), session.trend.end());
  line += "  " + TrendText(recent.data(), recent.size());
  ShowStatusLine(line);
}

// Records a sample taken: its row, the spool's copy, the summary and the
// status line. Returns false when the row could not be written (`failed`).
bool RecordSample(Session& session, const Sample& sample, bool& failed) {
  const LogRow& row = sample.row;
  const std::string& time = row.time;
  NoteConnection(session, session.lab.meter.Connected(), time);

  const double minutes =
      std::chrono::duration<double, std::ratio<60>>(sample.taken).count();
  bool complete = true;
  for (const std::size_t channel : session.request.channels) {
    complete = complete && row.values[channel].has_value();
    session.lastValues[channel] = row.values[channel];
    if (row.values[channel]) session.anyReading = true;
  }

  std::string error;
  if (IsOpen(session.output) &&
      !WriteWhole(session.output,
                  RowText(session.header, row, session.request.format),
                  error)) {
    Message(fmt::format("cannot write on {}: {}", session.output.name, error));
    failed = true;
    return false;
  }
  if (session.spool) {
    std::string message = RowText(session.header, row, LogFormat::Ndjson);
    message.pop_back();  // a message holds the object without its line end
    if (!session.spool->Add(std::move(message), error)) {
      session.spoolProblem = error;
      Message(fmt::format("cannot write on the spool {}: {}",
                          session.spool->FileName(), error));
      failed = true;
      return false;
    }
    session.publisher->Pump();
    NoteBroker(session, time);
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
  const auto& first = row.values[session.request.channels.front()];
  if (first) {
    session.trend.push_back(*first);
    if (session.trend.size() > kTrendLength) session.trend.pop_front();
  }
  ShowProgress(session, sample.done);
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

// The spool, with what an earlier session left in its file, and the
// broker: a login it refuses ends the session before the port is touched,
// and so does one that does not answer when no file would keep the samples.
int StartPublishing(Session& session) {
  const LogRequest& request = session.request;
  if (!request.publish) return kExitDone;
  const PublishRequest& publish = *request.publish;
  session.spool = std::make_unique<SampleSpool>(publish.spoolLimit);
  if (!publish.spoolPath.empty()) {
    std::vector<std::string> notes;
    const std::string problem =
        session.spool->UseFile(publish.spoolPath, notes);
    for (const std::string& note : notes) {
      Message(fmt::format("the spool {}: {}", publish.spoolPath, note));
    }
    if (!problem.empty()) {
      Message(
          fmt::format("cannot use {} as the spool: {}; give another "
                      "--spool",
                      publish.spoolPath, problem));
      return kExitUsage;
    }
    const SampleSpool::Counts found = session.spool->Now();
    if (found.takenOver > 0) {
      Message(fmt::format(
          "{} samples of an earlier session wait in {}: they are published "
          "first{}",
          found.takenOver, publish.spoolPath,
          found.dropped > 0 ? fmt::format(" ({} oldest dropped past "
                                          "--spool-limit)",
                                          found.dropped)
                            : ""));
    }
  }
  const std::string broker =
      fmt::format("the broker {}:{}", publish.target.host, publish.target.port);
  StartedPublisher started =
      StartPublisher(publish, *session.spool, session.lab.stopRequested);
  switch (started.outcome) {
    case BrokerStart::Connected:
      break;
    // Nothing can be published and nothing kept for later: no reading
    // would reach anyone, as with a port that does not open.
    case BrokerStart::Refused:
      Message(fmt::format("{} {}", broker, started.problem));
      return kExitNoReading;
    case BrokerStart::Unreachable:
      if (!session.spool->HasFile()) {
        Message(fmt::format(
            "{} {}: nothing can be published (with --spool FILE the "
            "samples would wait there for it)",
            broker, started.problem));
        return kExitNoReading;
      }
      Message(fmt::format("{} {}; samples wait in {} until it answers", broker,
                          started.problem, session.spool->FileName()));
      session.brokerConnected = false;
      break;
  }
  session.publisher = std::move(started.publisher);
  return kExitDone;
}

// What became of the samples for the broker, for the summary.
std::string PublishSummary(const Session& session) {
  const SampleSpool::Counts counts = session.spool->Now();
  std::string text = fmt::format("published: {}", counts.published);
  if (counts.waiting > 0) {
    if (!session.spool->HasFile()) {
      text += fmt::format("; {} were not published (no --spool kept them)",
                          counts.waiting);
    } else if (!session.spoolProblem.empty()) {
      text +=
          fmt::format("; {} were not published, and {} could not keep them all",
                      counts.waiting, session.spool->FileName());
    } else {
      text += fmt::format("; {} still wait in {}", counts.waiting,
                          session.spool->FileName());
    }
  }
  if (counts.dropped > 0) {
    text +=
        fmt::format("; {} oldest dropped past --spool-limit", counts.dropped);
  }
  return text + "\n";
}

int OpenOutput(Session& session) {
  const LogRequest& request = session.request;
  // A session that publishes writes rows only where it is told to.
  if (request.outputPath.empty() && request.publish) return kExitDone;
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

// The broker is told "offline" however the session ends, also before its
// first sample: otherwise the retained "online" would stand for a meter
// that is not being read.
void FinishPublishing(Session& session) {
  if (session.publisher) {
    session.publisher->Finish(session.request.publish->drain,
                              session.lab.stopRequested);
  }
  if (session.spool) {
    session.spool->Sync();
    SpoolFailed(session);
  }
}

int RunLog(const LogRequest& request, LabSession& lab) {
  Session session{request, lab};
  session.header.port = request.port;
  session.header.interval = request.interval;
  session.header.note = request.note;
  session.header.channels = request.channels;
  SamplerSettings schedule;
  schedule.interval = request.interval;
  schedule.channels = request.channels;
  schedule.watches = WatchesFor(request.channels, request.criterion);
  schedule.markStable = request.stable;
  schedule.count = request.count;
  for (const std::size_t channel : request.channels) {
    if (request.stable) {
      session.header.criteria.push_back(
          schedule.watches.watches[channel].criterion);
    }
  }

  if (const int status = CheckOutput(session); status != kExitDone) {
    return status;
  }
  if (const int status = StartPublishing(session); status != kExitDone) {
    return status;
  }
  // A port that never opened gives no rows: "disconnected" tells of a port
  // that was there and went away.
  if (!lab.meter.Start()) {
    lab.meter.End();
    FinishPublishing(session);
    Message(fmt::format("no reading: the port {} {}", request.port,
                        lab.meter.PortProblem()));
    return kExitNoReading;
  }
  if (const int status = OpenOutput(session); status != kExitDone) {
    lab.meter.End();
    FinishPublishing(session);
    return status;
  }
  Sampler sampler(lab, std::move(schedule));
  session.header.startTime = LocalTimestamp(sampler.WallStart());
  int status = kExitDone;
  std::string error;
  if (session.publisher) {
    // The session's facts wait in line before its samples, behind those of
    // an earlier session that are still there.
    std::string facts = HeaderText(session.header, LogFormat::Ndjson, false);
    facts.pop_back();
    if (!session.spool->AddSession(std::move(facts), error)) {
      session.spoolProblem = error;
      Message(fmt::format("cannot write on the spool {}: {}",
                          session.spool->FileName(), error));
      status = kExitOutputFailed;
    }
    session.publisher->SetChannels(request.channels);
    session.publisher->Pump();
  }
  const ExistingRecord::Kind had = session.existing.kind;
  const bool withColumns = had == ExistingRecord::Kind::Missing ||
                           had == ExistingRecord::Kind::Empty;
  // A record whose last row lost its line end (a copy cut short) gets the
  // session on a line of its own, not glued to that row.
  const std::string apart = session.existing.endsWithLineEnd ? "" : "\n";
  if (IsOpen(session.output) &&
      !WriteWhole(
          session.output,
          apart + HeaderText(session.header, request.format, withColumns),
          error)) {
    Message(fmt::format("cannot write on {}: {}", session.output.name, error));
    status = kExitOutputFailed;
  }

  while (status == kExitDone) {
    if (request.count && sampler.NextIndex() >= *request.count) break;
    const Duration due = sampler.NextDue();
    if (request.duration) {
      // With no interval the samples have no due time: the clock decides.
      const Duration limit = sampler.Start() + *request.duration;
      if ((request.interval.count() > 0 ? due : lab.clock.Now()) >= limit) {
        break;
      }
    }
    // A backlog goes out at a pace between samples too.
    const auto meanwhile = [&] {
      if (session.publisher) session.publisher->Pump();
      return SpoolFailed(session);
    };
    if (!SleepUntil(lab, due, meanwhile)) {
      if (SpoolFailed(session)) status = kExitOutputFailed;
      break;
    }
    const std::optional<Sample> sample = sampler.Take();
    if (!sample) break;  // a stop between its queries: no row
    bool failed = false;
    if (!RecordSample(session, *sample, failed)) {
      if (failed) status = kExitOutputFailed;
      break;
    }
    sampler.Next();
    session.summary.skipped = sampler.Skipped();
  }
  lab.meter.End();
  CloseRowOutput(session.output);
  FinishPublishing(session);
  ClearStatusLine();
  if (status == kExitDone || status == kExitOutputFailed) {
    std::string summary = SummaryText(session.summary, request.channels,
                                      lab.clock.Now() - sampler.Start());
    if (session.spool) summary += PublishSummary(session);
    std::fputs(TerminalSafe(summary).c_str(), stderr);
  }
  if (status == kExitDone && !session.anyReading) {
    Message(fmt::format("no reading at all from the port {}", request.port));
    status = kExitNoReading;
  }
  if (SpoolFailed(session) && status == kExitDone) status = kExitOutputFailed;
  // Samples the broker never took are no success, kept or not.
  if (status == kExitDone && session.spool &&
      session.spool->Now().waiting > 0) {
    status = kExitNotPublished;
  }
  return status;
}
