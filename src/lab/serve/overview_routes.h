#pragma once
// The classroom overview's HTTP interface, view-only: its page at "/", the
// meters at /api/meters and their news at /api/events, each behind the
// set-up's Host rule. There are no controls, so nothing takes a token.

#include "lab/serve/meter_board.h"
#include "lab/serve/server_setup.h"

void AddOverviewRoutes(ServerSetUp& site, MeterBoard& board);
