#pragma once
// read: one reading of each channel asked for, at once or once stable.

#include <optional>
#include <string>

#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"

enum class ReadFormat { Text, Csv, Json };

struct ReadRequest {
  std::string port;
  ChannelSet channels;
  bool stable = false;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration timeout{};
  ReadFormat format = ReadFormat::Text;
};

// Through the session's meter; the process's exit status.
int RunRead(const ReadRequest& request, LabSession& session);
