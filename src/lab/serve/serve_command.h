#pragma once
// serve: the live view, a web server that shows the readings and takes a
// titration or an electrode check from a page, holding the meter meanwhile.

#include <cstdint>
#include <optional>
#include <string>

#include "lab/common/duration.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"

struct ServeRequest {
  std::string port;
  std::string listenHost;  // an IPv4 address
  std::uint16_t listenPort = 0;
  Duration interval{};
  std::string recordsFolder;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration timeout{};  // for a point or a buffer to become stable
};

int RunServe(const ServeRequest& request, LabSession& session);
