#pragma once
// The classroom overview's HTTP interface, view-only: its page at "/", the
// meters at /api/meters and their news at /api/events, each behind the
// live view's Host rule. There are no controls, so nothing takes a token.

#include "lab/serve/access_rules.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/meter_board.h"

namespace httplib {
class Server;
}

void AddOverviewRoutes(httplib::Server& server, MeterBoard& board,
                       EventHub& hub, const ListenAddress& listen);
