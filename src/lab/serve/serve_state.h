#pragma once
// What the live view shows and controls, shared by the session's thread
// (the only one that uses the meter) and the threads that answer requests:
// the latest reading, the mode with its titration or electrode check, and
// the record being written. Every change is published as an event.
//
// Two locks: the changes (the controls and the session's news) take turns
// by the change lock, held from a change's start to its end; the state's
// lock is taken only briefly, by a viewer's read and by a change to read
// what it needs and publish what it made. A change writes the record and
// analyses with the state's lock let go, so no viewer waits on a disk or a
// fit, and what a viewer sees is always consistent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/acquisition/log_format.h"
#include "lab/common/duration.h"
#include "lab/common/row_output.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/reading_history.h"
#include "lab/serve/serve_electrode_run.h"
#include "lab/serve/serve_titration_run.h"
#include "lab/session/stability_criterion.h"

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

// The slow work of the changes, done with the state's lock let go; a test
// puts in its own to hold a change midway.
struct ServeWork {
  std::function<std::optional<std::string>(
      const std::vector<RecordedPoint>& points,
      const TitrationConditions& conditions,
      const std::optional<std::string>& record)>
      analyseTitration = TitrationAnalysisJson;
  std::function<bool(RowOutput& output, std::string_view text,
                     std::string& error)>
      writeRecord = WriteWhole;
};

class ServeState {
 public:
  ServeState(ServeSettings settings, EventHub& hub, ServeWork work = {});
  ~ServeState();
  ServeState(const ServeState&) = delete;
  ServeState& operator=(const ServeState&) = delete;

  const ServeSettings& Settings() const { return settings_; }

  // The whole state, as GET /api/state gives it.
  std::string StateJson(bool control);
  // What a new event stream begins with: the status, and the latest
  // reading when there is one.
  std::vector<std::string> OpeningEvents();
  // The session's readings so far, as GET /api/history gives them: built
  // once for each change and shared by every request until the next, as
  // it is up to megabytes for a long session.
  std::shared_ptr<const std::string> HistoryJson();

  // The controls. Each answers at once; a point and a buffer are measured
  // later by the session's thread (202).
  ServeAnswer Watch();
  ServeAnswer Titrate(const TitrationConditions& conditions);
  ServeAnswer CheckElectrode(const ElectrodeSetUp& setUp);
  ServeAnswer AskPoint(double volumeMl);
  ServeAnswer UndoPoint();
  ServeAnswer AskNextBuffer();
  // Gives up the wait of the point or buffer being measured: at once for
  // one not yet begun, at the wait's next look otherwise (202).
  ServeAnswer CancelWait();
  ServeAnswer StartRecord(const std::string& fileName);
  ServeAnswer StopRecord();
  // The path of a record this run wrote, by its name; none for any other.
  std::optional<std::string> RecordPath(const std::string& fileName);

  // The session's side.
  std::optional<MeterJob> TakeJob();
  // Whether the page gave up the wait of the job taken last; asked again
  // and again while it waits.
  bool WaitCancelled();
  // A sample of every channel; `meter` is "ok", "not-answering",
  // "unreadable" or "port-lost".
  void Sampled(const LogRow& row, std::string_view meter);
  void PointTaken(const RecordedPoint& point);
  void PointMissed(const Reason& problem);
  // The next buffer's name and, when buffers are named, its nominal pH.
  std::optional<double> NextBufferNominal();
  const ElectrodeSetUp& ElectrodeCheck() const { return electrode_.setUp; }
  std::vector<BufferReading> BufferReadings();
  void BufferMeasured(const MeasuredBuffer& buffer);
  void BufferMissed(const Reason& problem);
  // Ends the record: the run is over.
  void Close();

 private:
  // The file of the record being written, which only a change touches.
  struct RecordFile {
    std::string name;
    ServeMode kind = ServeMode::Watch;
    RowOutput output;
    std::vector<std::int64_t> rowStarts;  // of a titration's points
  };
  // The record as the state shows it.
  struct RecordShown {
    std::string name;
    ServeMode kind = ServeMode::Watch;
  };

  // With the state's lock held.
  std::string RecordJsonLocked();
  std::string StatusJsonLocked();
  void PublishStatusLocked();
  // A control refused while a point or buffer waits, saying what for.
  ServeAnswer RefusedWhileWaitingLocked();
  // The record stopped by a change; with a problem, one that ended it.
  void RecordEndedLocked(const std::optional<std::string>& problem);

  // With the change lock held.
  // Writes to the record; a failure ends it and gives the reason.
  std::optional<std::string> WriteRecord(const std::string& text);
  void CloseRecord();
  // The name of the titration record being written, if any.
  std::optional<std::string> TitrationRecordName() const;
  ServeAnswer ChangeMode(ServeMode mode, const TitrationConditions& conditions,
                         const ElectrodeSetUp& setUp);

  ServeSettings settings_;
  EventHub& hub_;
  ServeWork work_;
  LogHeader recordHeader_;  // the log CSV of the watch mode
  LogHeader eventHeader_;   // the readings' NDJSON keys

  std::mutex changing_;  // the change lock; taken before the state's
  std::optional<RecordFile> recordFile_;

  std::mutex mutex_;  // the state's lock
  std::string meter_ = "ok";
  std::optional<std::string> readingJson_;
  std::chrono::steady_clock::time_point readingTaken_;
  // The latest reading with a value, which a silent meter's samples do not
  // replace: a page opened meanwhile shows it with its age.
  std::optional<std::string> lastValueJson_;
  std::chrono::steady_clock::time_point lastValueTaken_;
  ReadingHistory history_;
  std::uint64_t historyChanges_ = 0;
  std::shared_ptr<const std::string> historyJson_;
  std::uint64_t historyJsonChanges_ = 0;  // of history_ when it was built
  std::mutex historyBuilding_;            // taken before the state's lock
  ServeMode mode_ = ServeMode::Watch;
  TitrationRun titration_;
  ElectrodeRun electrode_;
  std::optional<RecordShown> record_;
  std::optional<std::string> recordProblem_;
  std::vector<std::string> records_;  // written by this run
  std::optional<MeterJob> job_;
  std::optional<double> waitingVolumeMl_;  // of the point being measured
  bool cancelAsked_ = false;               // for the job being run
};

// The word of a mode in the state and its events.
std::string_view ModeWord(ServeMode mode);
