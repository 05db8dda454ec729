#pragma once
// The live view's session on the command's thread, the only one that uses
// the meter: a sample of every channel at each interval, and the meter work
// that the controls ask for (a titration point, the next buffer), during
// which the samples go on, until a stop is asked for.

#include "lab/serve/serve_state.h"
#include "lab/session/meter.h"

// Runs until the session's stop check says so. The meter is started.
void RunServeSession(ServeState& state, LabSession& lab);
