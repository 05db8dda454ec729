#include "lab/serve/serve_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "lab/common/json_fields.h"
#include "lab/common/value_text.h"
#include "lab/serve/refusal.h"
#include "lab/titration/titration_record.h"

namespace {

const std::vector<std::size_t> kAllChannels = {0, 1, 2};

ServeAnswer Ok() { return {200, R"({"ok":true})"}; }

// Milliseconds are plenty: the page counts on from there.
double SecondsSince(std::chrono::steady_clock::time_point then,
                    std::chrono::steady_clock::time_point now) {
  return std::round(std::chrono::duration<double>(now - then).count() * 1000) /
         1000;
}

ServeAnswer Refusal(int status, std::string_view code, std::string_view why,
                    const JsonFields& values = {}) {
  return {status, RefusalJson(code, why, values)};
}

}  // namespace

std::string_view ModeWord(ServeMode mode) {
  switch (mode) {
    case ServeMode::Titration:
      return "titration";
    case ServeMode::Electrode:
      return "electrode";
    case ServeMode::Watch:
      break;
  }
  return "watch";
}

ServeState::ServeState(ServeSettings settings, EventHub& hub, ServeWork work)
    : settings_(std::move(settings)), hub_(hub), work_(std::move(work)) {
  recordHeader_.port = settings_.port;
  recordHeader_.interval = settings_.interval;
  recordHeader_.channels = kAllChannels;
  eventHeader_ = recordHeader_;
  // The readings' events carry a stable key, by the criterion of the
  // titration's points: the one asked for, else pH's own.
  eventHeader_.criteria = {settings_.criterion.value_or(DefaultCriterion(0))};
}

ServeState::~ServeState() { Close(); }

std::string ServeState::RecordJsonLocked() {
  if (!record_) return "null";
  JsonFields object;
  AddText(object, "name", record_->name);
  AddText(object, "kind",
          record_->kind == ServeMode::Titration ? "titration" : "log");
  return ObjectText(object);
}

std::string ServeState::StatusJsonLocked() {
  JsonFields object;
  AddText(object, "meter", meter_);
  AddText(object, "mode", ModeWord(mode_));
  AddObjectText(object, "record",
                record_ ? std::optional(RecordJsonLocked()) : std::nullopt);
  JsonFields titration;
  AddBoolean(titration, "busy", titration_.busy);
  AddOptionalReason(titration, "problem", titration_.problem);
  AddObject(object, "titration", titration);
  AddObjectText(object, "electrode",
                ElectrodeRunJson(electrode_, mode_ == ServeMode::Electrode));
  if (recordProblem_) AddText(object, "record_problem", *recordProblem_);
  return ObjectText(object);
}

void ServeState::PublishStatusLocked() {
  hub_.Publish("status", StatusJsonLocked());
}

ServeAnswer ServeState::RefusedWhileWaitingLocked() {
  constexpr std::string_view kWhatToDo =
      "; cancel the wait or let it end first";
  JsonFields values;
  if (titration_.busy && waitingVolumeMl_) {
    AddNumber(values, "volume_ml", *waitingVolumeMl_);
    return Refusal(409, "point-waits",
                   fmt::format("the point at {} mL waits for a stable pH{}",
                               ShortestText(*waitingVolumeMl_), kWhatToDo),
                   values);
  }
  if (electrode_.busy) {
    AddInteger(values, "buffer", electrode_.measured.size() + 1);
    return Refusal(
        409, "buffer-waits",
        fmt::format("buffer {} waits for a stable potential and temperature{}",
                    electrode_.measured.size() + 1, kWhatToDo),
        values);
  }
  return Refusal(
      409, "measuring",
      fmt::format("a point or a buffer is being measured{}", kWhatToDo));
}

void ServeState::RecordEndedLocked(const std::optional<std::string>& problem) {
  record_.reset();
  if (problem) recordProblem_ = problem;
}

std::string ServeState::StateJson(bool control) {
  std::lock_guard lock(mutex_);
  JsonFields session;
  AddText(session, "program", "phm210-lab");
  AddText(session, "version", PHM210_VERSION);
  AddText(session, "port", settings_.port);
  AddText(session, "start", settings_.startTime);
  AddNumber(session, "interval_s",
            std::chrono::duration<double>(settings_.interval).count());
  AddTextList(session, "channels", {"ph", "mv", "temp_c"});
  JsonFields state;
  AddObject(state, "session", session);
  AddBoolean(state, "control", control);
  AddText(state, "meter", meter_);
  AddObjectText(state, "reading", readingJson_);
  const auto now = std::chrono::steady_clock::now();
  AddNumber(state, "age_s",
            readingJson_ ? std::optional(SecondsSince(readingTaken_, now))
                         : std::nullopt);
  AddObjectText(state, "last_value", lastValueJson_);
  AddNumber(state, "last_value_age_s",
            lastValueJson_ ? std::optional(SecondsSince(lastValueTaken_, now))
                           : std::nullopt);
  AddText(state, "mode", ModeWord(mode_));
  AddObjectText(state, "titration", TitrationRunJson(titration_));
  AddObjectText(state, "electrode",
                ElectrodeRunJson(electrode_, mode_ == ServeMode::Electrode));
  AddObjectText(state, "record",
                record_ ? std::optional(RecordJsonLocked()) : std::nullopt);
  AddTextList(state, "records", records_);
  return ObjectText(state);
}

std::shared_ptr<const std::string> ServeState::HistoryJson() {
  // One build at a time: the requests that come meanwhile take its text
  // rather than build their own.
  std::lock_guard building(historyBuilding_);
  std::optional<ReadingHistory> copy;
  std::uint64_t changes = 0;
  {
    // A copy, written out without the lock: a long history would hold up
    // the samples meanwhile.
    std::lock_guard lock(mutex_);
    if (historyJson_ && historyJsonChanges_ == historyChanges_) {
      return historyJson_;
    }
    changes = historyChanges_;
    copy.emplace(history_);
  }
  auto built = std::make_shared<const std::string>(copy->Json());
  std::lock_guard lock(mutex_);
  historyJson_ = built;
  historyJsonChanges_ = changes;
  return built;
}

std::vector<std::string> ServeState::OpeningEvents() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> events = {EventText("status", StatusJsonLocked())};
  if (readingJson_) events.push_back(EventText("reading", *readingJson_));
  return events;
}

std::optional<std::string> ServeState::WriteRecord(const std::string& text) {
  std::string error;
  if (work_.writeRecord(recordFile_->output, text, error)) return std::nullopt;
  std::string problem =
      fmt::format("cannot write {}: {}", recordFile_->name, error);
  CloseRecord();
  return problem;
}

void ServeState::CloseRecord() {
  if (!recordFile_) return;
  CloseRowOutput(recordFile_->output);
  recordFile_.reset();
}

std::optional<std::string> ServeState::TitrationRecordName() const {
  if (recordFile_ && recordFile_->kind == ServeMode::Titration) {
    return recordFile_->name;
  }
  return std::nullopt;
}

ServeAnswer ServeState::ChangeMode(ServeMode mode,
                                   const TitrationConditions& conditions,
                                   const ElectrodeSetUp& setUp) {
  std::lock_guard change(changing_);
  {
    std::lock_guard lock(mutex_);
    if (job_ || titration_.busy || electrode_.busy) {
      return RefusedWhileWaitingLocked();
    }
  }
  // A record belongs to one mode: its columns are that mode's.
  CloseRecord();
  std::lock_guard lock(mutex_);
  RecordEndedLocked(std::nullopt);
  mode_ = mode;
  // Choosing a mode again starts its titration or check afresh.
  if (mode == ServeMode::Titration) {
    titration_ = TitrationRun{};
    titration_.conditions = conditions;
  } else if (mode == ServeMode::Electrode) {
    electrode_ = ElectrodeRun{};
    electrode_.setUp = setUp;
  }
  PublishStatusLocked();
  return Ok();
}

ServeAnswer ServeState::Watch() { return ChangeMode(ServeMode::Watch, {}, {}); }

ServeAnswer ServeState::Titrate(const TitrationConditions& conditions) {
  return ChangeMode(ServeMode::Titration, conditions, {});
}

ServeAnswer ServeState::CheckElectrode(const ElectrodeSetUp& setUp) {
  return ChangeMode(ServeMode::Electrode, {}, setUp);
}

ServeAnswer ServeState::AskPoint(double volumeMl) {
  std::lock_guard change(changing_);
  std::lock_guard lock(mutex_);
  if (mode_ != ServeMode::Titration) {
    return Refusal(409, "not-titration", "not in titration mode");
  }
  if (job_ || titration_.busy) return RefusedWhileWaitingLocked();
  if (!titration_.points.empty() &&
      volumeMl <= titration_.points.back().volumeMl) {
    JsonFields values;
    AddNumber(values, "volume_ml", volumeMl);
    AddNumber(values, "last_ml", titration_.points.back().volumeMl);
    return Refusal(400, "volume-not-past-last",
                   fmt::format("{} mL is not past the last point's {} mL",
                               ShortestText(volumeMl),
                               ShortestText(titration_.points.back().volumeMl)),
                   values);
  }
  job_ = MeterJob{MeterJob::Kind::Point, volumeMl};
  waitingVolumeMl_ = volumeMl;
  titration_.busy = true;
  titration_.problem.reset();
  PublishStatusLocked();
  return {202, R"({"ok":true})"};
}

ServeAnswer ServeState::UndoPoint() {
  std::lock_guard change(changing_);
  std::vector<RecordedPoint> points;
  TitrationConditions conditions;
  {
    std::lock_guard lock(mutex_);
    if (mode_ != ServeMode::Titration) {
      return Refusal(409, "not-titration", "not in titration mode");
    }
    if (job_ || titration_.busy) return RefusedWhileWaitingLocked();
    if (titration_.points.empty()) {
      return Refusal(409, "no-point-to-undo", "no point to take back");
    }
    points = titration_.points;
    conditions = titration_.conditions;
  }
  const std::size_t removed = points.size();
  points.pop_back();
  if (recordFile_ && !recordFile_->rowStarts.empty()) {
    CutOutputTo(recordFile_->output, recordFile_->rowStarts.back());
    recordFile_->rowStarts.pop_back();
  }
  const std::optional<std::string> analysis =
      work_.analyseTitration(points, conditions, TitrationRecordName());

  std::lock_guard lock(mutex_);
  titration_.points.pop_back();
  titration_.problem.reset();
  JsonFields event;
  AddInteger(event, "removed", removed);
  hub_.Publish("point", ObjectText(event));
  titration_.analysisJson = analysis;
  if (analysis) hub_.Publish("analysis", *analysis);
  PublishStatusLocked();
  return Ok();
}

ServeAnswer ServeState::AskNextBuffer() {
  std::lock_guard change(changing_);
  std::lock_guard lock(mutex_);
  if (mode_ != ServeMode::Electrode) {
    return Refusal(409, "not-electrode", "not in electrode mode");
  }
  if (job_ || electrode_.busy) return RefusedWhileWaitingLocked();
  if (electrode_.finished) {
    return Refusal(409, "every-buffer-measured",
                   "every buffer is measured; choose the mode again for "
                   "another check");
  }
  job_ = MeterJob{MeterJob::Kind::NextBuffer, 0};
  electrode_.busy = true;
  electrode_.problem.reset();
  PublishStatusLocked();
  return {202, R"({"ok":true})"};
}

ServeAnswer ServeState::CancelWait() {
  std::lock_guard change(changing_);
  std::lock_guard lock(mutex_);
  if (!titration_.busy && !electrode_.busy) {
    return Refusal(409, "nothing-waits",
                   "no point or buffer waits to become stable");
  }
  if (job_) {
    // Not begun: nothing to tell the session's thread.
    const Reason problem = MakeReason(
        "wait-cancelled", titration_.busy ? "cancelled before the pH was stable"
                                          : "cancelled before stable");
    job_.reset();
    (titration_.busy ? titration_.problem : electrode_.problem) = problem;
    titration_.busy = false;
    electrode_.busy = false;
    PublishStatusLocked();
    return Ok();
  }
  cancelAsked_ = true;
  return {202, R"({"ok":true})"};
}

ServeAnswer ServeState::StartRecord(const std::string& fileName) {
  std::lock_guard change(changing_);
  if (recordFile_) {
    return Refusal(409, "record-running",
                   "a record is being written; stop it first");
  }
  ServeMode mode;
  std::vector<RecordedPoint> points;
  {
    std::lock_guard lock(mutex_);
    if (mode_ == ServeMode::Electrode) {
      return Refusal(409, "electrode-no-record",
                     "the electrode mode keeps no record");
    }
    mode = mode_;
    if (mode == ServeMode::Titration) points = titration_.points;
  }
  const std::string path =
      (std::filesystem::path(settings_.recordsFolder) / fileName).string();
  RecordFile record{fileName, mode, {}, {}};
  std::string error;
  const OpenOutcome outcome = OpenRowFile(path, false, record.output, error);
  if (outcome != OpenOutcome::Opened) {
    JsonFields values;
    AddText(values, "name", fileName);
    if (outcome == OpenOutcome::Exists) {
      return Refusal(409, "record-exists",
                     fileName + " exists; give another name", values);
    }
    // The system's own words for the failure, in English.
    AddText(values, "text", error);
    return Refusal(500, "record-unwritable",
                   fmt::format("cannot write {}: {}", fileName, error), values);
  }
  const std::string start = LocalTimestamp(std::chrono::system_clock::now());
  std::string opening;
  if (mode == ServeMode::Titration) {
    // A record started during a titration holds its points so far.
    opening = TitrationRecordOpening(settings_.port, start);
    std::int64_t at = static_cast<std::int64_t>(opening.size());
    for (const RecordedPoint& point : points) {
      record.rowStarts.push_back(at);
      const std::string row = PointRow(point);
      opening += row;
      at += static_cast<std::int64_t>(row.size());
    }
  } else {
    // The rows are the session's samples, their elapsed time counted from
    // the session's start: the header names that start, so that start plus
    // elapsed time is each row's time, as in any log.
    LogHeader header = recordHeader_;
    header.startTime = settings_.startTime;
    opening = HeaderText(header, LogFormat::Csv, true);
  }
  recordFile_ = std::move(record);
  const std::optional<std::string> problem = WriteRecord(opening);

  std::lock_guard lock(mutex_);
  if (std::find(records_.begin(), records_.end(), fileName) == records_.end()) {
    records_.push_back(fileName);
  }
  recordProblem_ = problem;
  if (problem) {
    PublishStatusLocked();
    JsonFields values;
    AddText(values, "text", *problem);
    return Refusal(500, "record-problem", *problem, values);
  }
  record_ = RecordShown{fileName, mode};
  PublishStatusLocked();
  JsonFields answer;
  AddBoolean(answer, "ok", true);
  AddText(answer, "name", fileName);
  return {200, ObjectText(answer)};
}

ServeAnswer ServeState::StopRecord() {
  std::lock_guard change(changing_);
  if (!recordFile_) {
    return Refusal(409, "no-record-running", "no record is being written");
  }
  CloseRecord();
  std::lock_guard lock(mutex_);
  RecordEndedLocked(std::nullopt);
  PublishStatusLocked();
  return Ok();
}

std::optional<std::string> ServeState::RecordPath(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  if (std::find(records_.begin(), records_.end(), fileName) == records_.end()) {
    return std::nullopt;
  }
  return (std::filesystem::path(settings_.recordsFolder) / fileName).string();
}

std::optional<MeterJob> ServeState::TakeJob() {
  std::lock_guard change(changing_);
  std::lock_guard lock(mutex_);
  std::optional<MeterJob> job = job_;
  job_.reset();
  // A cancel asked for an earlier job is not this one's.
  if (job) cancelAsked_ = false;
  return job;
}

bool ServeState::WaitCancelled() {
  std::lock_guard lock(mutex_);
  return cancelAsked_;
}

void ServeState::Sampled(const LogRow& row, std::string_view meter) {
  std::string json = RowText(eventHeader_, row, LogFormat::Ndjson);
  json.pop_back();  // the line end
  std::lock_guard change(changing_);
  std::optional<std::string> problem;
  if (recordFile_ && recordFile_->kind == ServeMode::Watch) {
    problem = WriteRecord(RowText(recordHeader_, row, LogFormat::Csv));
  }

  std::lock_guard lock(mutex_);
  readingJson_ = json;
  readingTaken_ = std::chrono::steady_clock::now();
  if (std::any_of(row.values.begin(), row.values.end(),
                  [](const std::optional<double>& value) {
                    return value.has_value();
                  })) {
    lastValueJson_ = json;
    lastValueTaken_ = readingTaken_;
  }
  // Kept before the event goes out: a page that reads the history after
  // this reading's event finds it there.
  history_.Add(row);
  ++historyChanges_;
  hub_.Publish("reading", json);
  const bool changed = meter != meter_ || problem;
  meter_ = meter;
  if (problem) RecordEndedLocked(problem);
  if (changed) PublishStatusLocked();
}

void ServeState::PointTaken(const RecordedPoint& point) {
  std::lock_guard change(changing_);
  std::vector<RecordedPoint> points;
  TitrationConditions conditions;
  {
    std::lock_guard lock(mutex_);
    if (mode_ != ServeMode::Titration) {
      titration_.busy = false;
      return;
    }
    points = titration_.points;
    conditions = titration_.conditions;
  }
  std::optional<std::string> problem;
  if (recordFile_ && recordFile_->kind == ServeMode::Titration) {
    const std::int64_t start = OutputLength(recordFile_->output);
    // The point is reported only once its row is on disk.
    problem = WriteRecord(PointRow(point));
    if (!problem) recordFile_->rowStarts.push_back(start);
  }
  points.push_back(point);
  const std::optional<std::string> analysis =
      work_.analyseTitration(points, conditions, TitrationRecordName());

  std::lock_guard lock(mutex_);
  titration_.busy = false;
  if (problem) RecordEndedLocked(problem);
  titration_.points.push_back(point);
  hub_.Publish("point", PointJson(titration_.points.size(), point));
  titration_.analysisJson = analysis;
  if (analysis) hub_.Publish("analysis", *analysis);
  PublishStatusLocked();
}

void ServeState::PointMissed(const Reason& problem) {
  std::lock_guard change(changing_);
  std::lock_guard lock(mutex_);
  titration_.busy = false;
  titration_.problem = problem;
  PublishStatusLocked();
}

std::optional<double> ServeState::NextBufferNominal() {
  std::lock_guard lock(mutex_);
  const ElectrodeSetUp& setUp = electrode_.setUp;
  if (setUp.recogniseBuffers) return std::nullopt;
  const std::size_t index = electrode_.measured.size();
  if (index >= setUp.buffers.nominal.size()) return std::nullopt;
  return setUp.buffers.nominal[index];
}

std::vector<BufferReading> ServeState::BufferReadings() {
  std::lock_guard lock(mutex_);
  std::vector<BufferReading> readings;
  for (const MeasuredBuffer& buffer : electrode_.measured) {
    readings.push_back(buffer.reading);
  }
  return readings;
}

void ServeState::BufferMeasured(const MeasuredBuffer& buffer) {
  std::lock_guard change(changing_);
  ElectrodeSetUp setUp;
  std::vector<MeasuredBuffer> measured;
  {
    std::lock_guard lock(mutex_);
    if (mode_ != ServeMode::Electrode) {
      electrode_.busy = false;
      return;
    }
    setUp = electrode_.setUp;
    measured = electrode_.measured;
  }
  measured.push_back(buffer);
  ElectrodeProgress progress = ElectrodeProgressAfter(setUp, measured);

  std::lock_guard lock(mutex_);
  electrode_.busy = false;
  electrode_.measured.push_back(buffer);
  electrode_.finished = progress.finished;
  if (progress.resultJson)
    electrode_.resultJson = std::move(progress.resultJson);
  PublishStatusLocked();
}

void ServeState::BufferMissed(const Reason& problem) {
  std::lock_guard change(changing_);
  std::lock_guard lock(mutex_);
  electrode_.busy = false;
  electrode_.problem = problem;
  PublishStatusLocked();
}

void ServeState::Close() {
  std::lock_guard change(changing_);
  CloseRecord();
  std::lock_guard lock(mutex_);
  RecordEndedLocked(std::nullopt);
}
