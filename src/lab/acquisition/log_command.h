#pragma once
// log: the readings at a fixed interval, as rows of a record or samples sent
// to a broker.

#include <cstdint>
#include <optional>
#include <string>

#include "lab/acquisition/log_format.h"
#include "lab/common/duration.h"
#include "lab/publish/reading_publisher.h"
#include "lab/session/channels.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"

struct LogRequest {
  std::string port;
  Duration interval{};
  std::optional<std::uint64_t> count;
  std::optional<Duration> duration;
  ChannelSet channels;
  LogFormat format = LogFormat::Csv;
  std::string outputPath;  // empty: standard output, or none when publishing
  bool append = false;
  std::string note;
  bool stable = false;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  std::optional<PublishRequest> publish;        // none: no broker
};

// Through the session's meter, paced by its clock; the exit status.
int RunLog(const LogRequest& request, LabSession& session);
