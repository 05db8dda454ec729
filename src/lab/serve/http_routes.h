#pragma once
// The live view's HTTP interface: the page's files, the state, the event
// stream, the controls and the records' downloads, each behind the access
// rules (the set-up's Host rule on every request; the token and the page's
// Origin on every control).

#include <cstddef>
#include <string>

#include "lab/serve/serve_state.h"
#include "lab/serve/server_setup.h"

// The largest control body taken.
inline constexpr std::size_t kMostControlBytes = 4096;

// `token`: the run's access token, which makes a viewer a controller.
void AddServeRoutes(ServerSetUp& site, ServeState& state,
                    const std::string& token);
