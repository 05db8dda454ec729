#include "lab/serve/serve_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "lab/analysis/titration_json.h"
#include "lab/common/json_fields.h"
#include "lab/common/value_text.h"
#include "lab/electrode/electrode_result.h"

namespace {

const std::vector<std::size_t> kAllChannels = {0, 1, 2};

// A JSON object as a field of another.
void AddJson(JsonFields& fields, std::string_view key,
             const std::optional<std::string>& json) {
  std::optional<JsonFields> object;
  if (json) {
    // The object's text without its closing brace is how JsonFields holds
    // one under construction.
    object = JsonFields{json->substr(0, json->size() - 1)};
  }
  AddObject(fields, key, object);
}

void AddOptionalText(JsonFields& fields, std::string_view key,
                     const std::optional<std::string>& text) {
  if (text) {
    AddText(fields, key, *text);
  } else {
    AddNull(fields, key);
  }
}

JsonFields PointObject(std::size_t n, const RecordedPoint& point) {
  JsonFields object;
  AddInteger(object, "n", n);
  AddNumber(object, "volume_ml", point.volumeMl);
  AddNumber(object, "ph", point.ph);
  AddNumber(object, "mv", point.mv);
  AddNumber(object, "temp_c", point.temperatureC);
  return object;
}

ServeAnswer Ok() { return {200, R"({"ok":true})"}; }

ServeAnswer Refusal(int status, std::string_view why) {
  JsonFields object;
  AddText(object, "error", why);
  return {status, ObjectText(object)};
}

std::string BufferName(double nominalPh) {
  return fmt::format("{:.2f}", nominalPh);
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

ServeState::ServeState(ServeSettings settings, EventHub& hub)
    : settings_(std::move(settings)), hub_(hub) {
  recordHeader_.port = settings_.port;
  recordHeader_.interval = settings_.interval;
  recordHeader_.channels = kAllChannels;
  eventHeader_ = recordHeader_;
  // The readings' events carry a stable key, by the criterion of the
  // titration's points: the one asked for, else pH's own.
  eventHeader_.criteria = {settings_.criterion.value_or(DefaultCriterion(0))};
}

ServeState::~ServeState() { Close(); }

std::string ServeState::ReadingJsonLocked() {
  return readingJson_.value_or("null");
}

std::string ServeState::TitrationJsonLocked() {
  JsonFields object;
  std::vector<JsonFields> points;
  for (std::size_t i = 0; i < titration_.points.size(); ++i) {
    points.push_back(PointObject(i + 1, titration_.points[i]));
  }
  AddObjectList(object, "points", points);
  AddBoolean(object, "busy", titration_.busy);
  AddOptionalText(object, "problem", titration_.problem);
  AddJson(object, "analysis", titration_.analysisJson);
  return ObjectText(object);
}

std::string ServeState::ElectrodeJsonLocked() {
  JsonFields object;
  std::vector<JsonFields> buffers;
  const ElectrodeSetUp& setUp = electrode_.setUp;
  const std::vector<MeasuredBuffer>& measured = electrode_.measured;
  for (const MeasuredBuffer& buffer : measured) {
    JsonFields& entry = buffers.emplace_back();
    AddText(entry, "name", BufferName(buffer.nominalPh));
    AddText(entry, "state", "done");
    AddNumber(entry, "ph", buffer.reading.ph);
    AddNumber(entry, "mv", buffer.reading.mv);
    AddNumber(entry, "temp_c", buffer.reading.temperatureC);
  }
  const std::size_t named = setUp.buffers.nominal.size();
  const std::size_t left =
      setUp.recogniseBuffers ? 1 : named - std::min(named, measured.size());
  for (std::size_t i = 0; i < left && mode_ == ServeMode::Electrode; ++i) {
    JsonFields& entry = buffers.emplace_back();
    AddText(entry, "name",
            setUp.recogniseBuffers
                ? std::string("?")
                : BufferName(setUp.buffers.nominal[measured.size() + i]));
    AddText(entry, "state", i == 0 ? "next" : "waiting");
    AddNull(entry, "ph");
    AddNull(entry, "mv");
    AddNull(entry, "temp_c");
  }
  AddObjectList(object, "buffers", buffers);
  AddBoolean(object, "busy", electrode_.busy);
  AddOptionalText(object, "problem", electrode_.problem);
  AddJson(object, "result", electrode_.resultJson);
  return ObjectText(object);
}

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
  AddJson(object, "record",
          record_ ? std::optional(RecordJsonLocked()) : std::nullopt);
  JsonFields titration;
  AddBoolean(titration, "busy", titration_.busy);
  AddOptionalText(titration, "problem", titration_.problem);
  AddObject(object, "titration", titration);
  AddJson(object, "electrode", ElectrodeJsonLocked());
  if (recordProblem_) AddText(object, "record_problem", *recordProblem_);
  return ObjectText(object);
}

void ServeState::PublishStatusLocked() {
  hub_.Publish("status", StatusJsonLocked());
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
  AddJson(state, "reading", readingJson_);
  std::optional<double> age;
  if (readingJson_) {
    age = std::round(std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - readingTaken_)
                         .count() *
                     1000) /
          1000;
  }
  AddNumber(state, "age_s", age);
  AddText(state, "mode", ModeWord(mode_));
  AddJson(state, "titration", TitrationJsonLocked());
  AddJson(state, "electrode", ElectrodeJsonLocked());
  AddJson(state, "record",
          record_ ? std::optional(RecordJsonLocked()) : std::nullopt);
  AddTextList(state, "records", records_);
  return ObjectText(state);
}

std::string ServeState::HistoryJson() {
  std::optional<ReadingHistory> copy;
  {
    // A copy, written out without the lock: a long history would hold up
    // the samples meanwhile.
    std::lock_guard lock(mutex_);
    copy.emplace(history_);
  }
  return copy->Json();
}

std::vector<std::string> ServeState::OpeningEvents() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> events = {EventText("status", StatusJsonLocked())};
  if (readingJson_) events.push_back(EventText("reading", *readingJson_));
  return events;
}

ServeAnswer ServeState::RefusedWhileBusyLocked() {
  return Refusal(409,
                 "the meter is busy: a point or a buffer is being "
                 "measured");
}

ServeAnswer ServeState::ChangeMode(ServeMode mode,
                                   const TitrationConditions& conditions,
                                   const ElectrodeSetUp& setUp) {
  std::lock_guard lock(mutex_);
  if (job_ || titration_.busy || electrode_.busy) {
    return RefusedWhileBusyLocked();
  }
  // A record belongs to one mode: its columns are that mode's.
  StopRecordLocked();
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
  std::lock_guard lock(mutex_);
  if (mode_ != ServeMode::Titration) {
    return Refusal(409, "not in titration mode");
  }
  if (job_ || titration_.busy) return RefusedWhileBusyLocked();
  if (!titration_.points.empty() &&
      volumeMl <= titration_.points.back().volumeMl) {
    return Refusal(
        400, fmt::format("{} mL is not past the last point's {} mL",
                         ShortestText(volumeMl),
                         ShortestText(titration_.points.back().volumeMl)));
  }
  job_ = MeterJob{MeterJob::Kind::Point, volumeMl};
  titration_.busy = true;
  titration_.problem.reset();
  PublishStatusLocked();
  return {202, R"({"ok":true})"};
}

ServeAnswer ServeState::UndoPoint() {
  std::lock_guard lock(mutex_);
  if (mode_ != ServeMode::Titration) {
    return Refusal(409, "not in titration mode");
  }
  if (job_ || titration_.busy) return RefusedWhileBusyLocked();
  if (titration_.points.empty()) return Refusal(409, "no point to take back");
  if (record_ && record_->kind == ServeMode::Titration &&
      !titration_.rowStarts.empty()) {
    CutOutputTo(record_->output, titration_.rowStarts.back());
  }
  if (!titration_.rowStarts.empty()) titration_.rowStarts.pop_back();
  const std::size_t removed = titration_.points.size();
  titration_.points.pop_back();
  titration_.problem.reset();
  JsonFields event;
  AddInteger(event, "removed", removed);
  hub_.Publish("point", ObjectText(event));
  PublishAnalysisLocked();
  PublishStatusLocked();
  return Ok();
}

ServeAnswer ServeState::AskNextBuffer() {
  std::lock_guard lock(mutex_);
  if (mode_ != ServeMode::Electrode) {
    return Refusal(409, "not in electrode mode");
  }
  if (job_ || electrode_.busy) return RefusedWhileBusyLocked();
  if (electrode_.finished) {
    return Refusal(409,
                   "every buffer is measured; choose the mode again for "
                   "another check");
  }
  job_ = MeterJob{MeterJob::Kind::NextBuffer, 0};
  electrode_.busy = true;
  electrode_.problem.reset();
  PublishStatusLocked();
  return {202, R"({"ok":true})"};
}

ServeAnswer ServeState::StartRecord(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  if (record_) return Refusal(409, "a record is being written; stop it first");
  if (mode_ == ServeMode::Electrode) {
    return Refusal(409, "the electrode mode keeps no record");
  }
  const std::string path =
      (std::filesystem::path(settings_.recordsFolder) / fileName).string();
  Record record{fileName, mode_, {}};
  std::string error;
  switch (OpenRowFile(path, false, record.output, error)) {
    case OpenOutcome::Opened:
      break;
    case OpenOutcome::Exists:
      return Refusal(409, fileName + " exists; give another name");
    case OpenOutcome::Failed:
      return Refusal(500, fmt::format("cannot write {}: {}", fileName, error));
  }
  record_ = std::move(record);
  recordProblem_.reset();
  if (std::find(records_.begin(), records_.end(), fileName) == records_.end()) {
    records_.push_back(fileName);
  }
  const std::string start = LocalTimestamp(std::chrono::system_clock::now());
  std::string opening;
  if (mode_ == ServeMode::Titration) {
    // A record started during a titration holds its points so far.
    opening = TitrationRecordOpening(settings_.port, start);
    titration_.rowStarts.clear();
    std::int64_t at = static_cast<std::int64_t>(opening.size());
    for (const RecordedPoint& point : titration_.points) {
      titration_.rowStarts.push_back(at);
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
  if (!WriteRecordLocked(opening)) {
    PublishStatusLocked();
    return Refusal(500, *recordProblem_);
  }
  PublishStatusLocked();
  JsonFields answer;
  AddBoolean(answer, "ok", true);
  AddText(answer, "name", fileName);
  return {200, ObjectText(answer)};
}

ServeAnswer ServeState::StopRecord() {
  std::lock_guard lock(mutex_);
  if (!record_) return Refusal(409, "no record is being written");
  StopRecordLocked();
  PublishStatusLocked();
  return Ok();
}

void ServeState::StopRecordLocked() {
  if (!record_) return;
  CloseRowOutput(record_->output);
  record_.reset();
  titration_.rowStarts.clear();
}

bool ServeState::WriteRecordLocked(const std::string& text) {
  std::string error;
  if (WriteWhole(record_->output, text, error)) return true;
  recordProblem_ = fmt::format("cannot write {}: {}", record_->name, error);
  StopRecordLocked();
  return false;
}

std::optional<std::string> ServeState::RecordPath(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  if (std::find(records_.begin(), records_.end(), fileName) == records_.end()) {
    return std::nullopt;
  }
  return (std::filesystem::path(settings_.recordsFolder) / fileName).string();
}

std::optional<MeterJob> ServeState::TakeJob() {
  std::lock_guard lock(mutex_);
  std::optional<MeterJob> job = job_;
  job_.reset();
  return job;
}

void ServeState::Sampled(const LogRow& row, std::string_view meter) {
  std::string json = RowText(eventHeader_, row, LogFormat::Ndjson);
  json.pop_back();  // the line end
  std::lock_guard lock(mutex_);
  readingJson_ = json;
  readingTaken_ = std::chrono::steady_clock::now();
  // Kept before the event goes out: a page that reads the history after
  // this reading's event finds it there.
  history_.Add(row);
  hub_.Publish("reading", json);
  bool changed = meter != meter_;
  meter_ = meter;
  if (record_ && record_->kind == ServeMode::Watch) {
    changed = !WriteRecordLocked(RowText(recordHeader_, row, LogFormat::Csv)) ||
              changed;
  }
  if (changed) PublishStatusLocked();
}

void ServeState::PointTaken(const RecordedPoint& point) {
  std::lock_guard lock(mutex_);
  titration_.busy = false;
  if (mode_ != ServeMode::Titration) return;
  if (record_ && record_->kind == ServeMode::Titration) {
    const std::int64_t start = OutputLength(record_->output);
    // The point is reported only once its row is on disk.
    if (WriteRecordLocked(PointRow(point))) {
      titration_.rowStarts.push_back(start);
    }
  }
  titration_.points.push_back(point);
  hub_.Publish("point",
               ObjectText(PointObject(titration_.points.size(), point)));
  PublishAnalysisLocked();
  PublishStatusLocked();
}

void ServeState::PointMissed(const std::string& problem) {
  std::lock_guard lock(mutex_);
  titration_.busy = false;
  titration_.problem = problem;
  PublishStatusLocked();
}

void ServeState::PublishAnalysisLocked() {
  titration_.analysisJson.reset();
  // An analysis needs two points at least, as `analyse` does.
  if (titration_.points.size() < 2) return;
  std::vector<TitrationPoint> curve;
  for (const RecordedPoint& point : titration_.points) {
    curve.push_back({point.volumeMl, point.ph});
  }
  JsonFields analysis;
  if (record_ && record_->kind == ServeMode::Titration) {
    AddText(analysis, "record", record_->name);
  } else {
    AddNull(analysis, "record");
  }
  AddInteger(analysis, "points", curve.size());
  AddTitrationEvaluation(analysis,
                         EvaluateTitration(curve, titration_.conditions),
                         titration_.conditions);
  titration_.analysisJson = ObjectText(analysis);
  hub_.Publish("analysis", *titration_.analysisJson);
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
  std::lock_guard lock(mutex_);
  electrode_.busy = false;
  if (mode_ != ServeMode::Electrode) return;
  electrode_.measured.push_back(buffer);
  const ElectrodeSetUp& setUp = electrode_.setUp;
  electrode_.finished =
      !setUp.recogniseBuffers &&
      electrode_.measured.size() >= setUp.buffers.nominal.size();
  // Named buffers give their result after the last; recognised ones after
  // each from the second on.
  if (electrode_.finished ||
      (setUp.recogniseBuffers && electrode_.measured.size() >= 2)) {
    std::vector<BufferReading> readings;
    std::vector<BufferDetail> details;
    for (const MeasuredBuffer& measured : electrode_.measured) {
      readings.push_back(measured.reading);
      details.push_back({measured.nominalPh, details.size() + 1});
    }
    electrode_.resultJson = ElectrodeResultJson(
        ::CheckElectrode(readings), setUp.buffers, readings, details, {});
  }
  PublishStatusLocked();
}

void ServeState::BufferMissed(const std::string& problem) {
  std::lock_guard lock(mutex_);
  electrode_.busy = false;
  electrode_.problem = problem;
  PublishStatusLocked();
}

void ServeState::Close() {
  std::lock_guard lock(mutex_);
  StopRecordLocked();
}
