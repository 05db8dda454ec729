#pragma once
// serve --broker: the classroom overview, a web server that shows every
// meter publishing under a pattern of prefixes, holding no port.

#include <cstdint>
#include <string>

#include "lab/publish/broker_subscription.h"

struct OverviewRequest {
  SubscribeRequest subscription;
  std::string listenHost;  // an IPv4 address
  std::uint16_t listenPort = 0;
};

int RunOverview(const OverviewRequest& request);
