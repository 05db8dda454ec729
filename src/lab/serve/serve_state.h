#pragma once
// What the live view shows and controls, shared by the session's thread
// (the only one that uses the meter) and the threads that answer requests:
// the latest reading, the mode with its titration or electrode check, and
// the record being written. Every change is published as an event; every
// method takes the one lock, so that what a request sees is consistent.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lab/acquisition/log_format.h"
#include "lab/analysis/titration_evaluation.h"
#include "lab/common/duration.h"
#include "lab/common/row_output.h"
#include "lab/electrode/buffer_recognition.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/reading_history.h"
#include "lab/session/channels.h"
#include "lab/session/stability_criterion.h"
#include "lab/session/stable_wait.h"
#include "lab/titration/titration_record.h"

enum class ServeMode { Watch, Titration, Electrode };

// What a run is given, fixed for its whole length.
struct ServeSettings {
  std::string port;
  Duration interval{};
  std::string recordsFolder;
  std::string startTime;                        // LocalTimestamp
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration waitTimeout{};  // for a point or a buffer to become stable
};

// A request's answer: the HTTP status and the JSON object.
struct ServeAnswer {
  int status = 200;
  std::string json;
};

// Work for the meter, run by the session's thread.
struct MeterJob {
  enum class Kind { Point, NextBuffer } kind = Kind::Point;
  double volumeMl = 0;
};

// How the electrode check of the electrode mode goes.
struct ElectrodeSetUp {
  BufferChoice buffers;
  bool recogniseBuffers = false;
};

// What one buffer gave: its reading for the fit and what the page shows.
struct MeasuredBuffer {
  BufferReading reading;
  double nominalPh = 0;
  double responseSeconds = 0;
};

class ServeState {
 public:
  ServeState(ServeSettings settings, EventHub& hub);
  ~ServeState();
  ServeState(const ServeState&) = delete;
  ServeState& operator=(const ServeState&) = delete;

  const ServeSettings& Settings() const { return settings_; }

  // The whole state, as GET /api/state gives it.
  std::string StateJson(bool control);
  // What a new event stream begins with: the status, and the latest
  // reading when there is one.
  std::vector<std::string> OpeningEvents();
  // The session's readings so far, as GET /api/history gives them.
  std::string HistoryJson();

  // The controls. Each answers at once; a point and a buffer are measured
  // later by the session's thread (202).
  ServeAnswer Watch();
  ServeAnswer Titrate(const TitrationConditions& conditions);
  ServeAnswer CheckElectrode(const ElectrodeSetUp& setUp);
  ServeAnswer AskPoint(double volumeMl);
  ServeAnswer UndoPoint();
  ServeAnswer AskNextBuffer();
  ServeAnswer StartRecord(const std::string& fileName);
  ServeAnswer StopRecord();
  // The path of a record this run wrote, by its name; none for any other.
  std::optional<std::string> RecordPath(const std::string& fileName);

  // The session's side.
  std::optional<MeterJob> TakeJob();
  // A sample of every channel; `meter` is "ok", "not-answering" or
  // "port-lost".
  void Sampled(const LogRow& row, std::string_view meter);
  void PointTaken(const RecordedPoint& point);
  void PointMissed(const std::string& problem);
  // The next buffer's name and, when buffers are named, its nominal pH.
  std::optional<double> NextBufferNominal();
  const ElectrodeSetUp& ElectrodeCheck() const { return electrode_.setUp; }
  std::vector<BufferReading> BufferReadings();
  void BufferMeasured(const MeasuredBuffer& buffer);
  void BufferMissed(const std::string& problem);
  // Ends the record: the run is over.
  void Close();

 private:
  struct TitrationRun {
    TitrationConditions conditions;
    std::vector<RecordedPoint> points;
    std::vector<std::int64_t> rowStarts;  // in the record, for an undo
    bool busy = false;
    std::optional<std::string> problem;
    std::optional<std::string> analysisJson;
  };
  struct ElectrodeRun {
    ElectrodeSetUp setUp;
    std::vector<MeasuredBuffer> measured;
    bool busy = false;
    bool finished = false;  // every named buffer read (or "done" asked)
    std::optional<std::string> problem;
    std::optional<std::string> resultJson;
  };
  struct Record {
    std::string name;
    ServeMode kind = ServeMode::Watch;
    RowOutput output;
  };

  std::string ReadingJsonLocked();
  std::string TitrationJsonLocked();
  std::string ElectrodeJsonLocked();
  std::string RecordJsonLocked();
  std::string StatusJsonLocked();
  void PublishStatusLocked();
  void PublishAnalysisLocked();
  void StopRecordLocked();
  // Writes to the record; a failure ends it, with the reason as a problem.
  bool WriteRecordLocked(const std::string& text);
  ServeAnswer RefusedWhileBusyLocked();
  ServeAnswer ChangeMode(ServeMode mode, const TitrationConditions& conditions,
                         const ElectrodeSetUp& setUp);

  ServeSettings settings_;
  EventHub& hub_;
  LogHeader recordHeader_;  // the log CSV of the watch mode
  LogHeader eventHeader_;   // the readings' NDJSON keys
  std::mutex mutex_;
  std::string meter_ = "ok";
  std::optional<std::string> readingJson_;
  std::chrono::steady_clock::time_point readingTaken_;
  ReadingHistory history_;
  ServeMode mode_ = ServeMode::Watch;
  TitrationRun titration_;
  ElectrodeRun electrode_;
  std::optional<Record> record_;
  std::optional<std::string> recordProblem_;
  std::vector<std::string> records_;  // written by this run
  std::optional<MeterJob> job_;
};

// The word of a mode in the state and its events.
std::string_view ModeWord(ServeMode mode);
