#pragma once
// The electrode check of the live view's electrode mode: how it goes, the
// buffers measured so far and the result, with the JSON the page is given
// of it.

#include <optional>
#include <string>
#include <vector>

#include "lab/common/reason.h"
#include "lab/electrode/buffer_recognition.h"
#include "lab/electrode/electrode_check.h"

// How the check goes.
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

struct ElectrodeRun {
  ElectrodeSetUp setUp;
  std::vector<MeasuredBuffer> measured;
  bool busy = false;      // a buffer is being measured
  bool finished = false;  // every named buffer read
  std::optional<Reason> problem;
  std::optional<std::string> resultJson;
};

// {buffers, busy, problem, result}, as the state gives the check; while
// `goesOn` (the electrode mode is on), the buffers measured and those to
// come, else the measured ones only.
std::string ElectrodeRunJson(const ElectrodeRun& run, bool goesOn);

// Where the check stands once `measured` are read: finished after the last
// named buffer, with a result then, and after each recognised one from the
// second on (none otherwise).
struct ElectrodeProgress {
  bool finished = false;
  std::optional<std::string> resultJson;
};
ElectrodeProgress ElectrodeProgressAfter(
    const ElectrodeSetUp& setUp, const std::vector<MeasuredBuffer>& measured);
