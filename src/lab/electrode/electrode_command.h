#pragma once
// electrode: the electrode's health from its potentials in buffers.

#include <optional>
#include <string>

#include "lab/common/duration.h"
#include "lab/common/summary_format.h"
#include "lab/electrode/buffer_recognition.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"

struct ElectrodeRequest {
  std::string port;
  // The buffers named, in the order used, with the set whose tables give
  // their pH at the temperature (none: custom values, taken as given).
  BufferChoice buffers;
  // "--buffers auto": each buffer of `buffers.set` recognised from its
  // potential, as many as the input announces.
  bool recogniseBuffers = false;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration timeout{};
  std::string logPath;  // empty: no history
  SummaryFormat format = SummaryFormat::Text;
};

int RunElectrode(const ElectrodeRequest& request, LabSession& session);
