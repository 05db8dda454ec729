#pragma once
// The live view's HTTP interface: the page's files, the state, the event
// stream, the controls and the records' downloads, each behind the access
// rules (Host on every request; the token and the page's Origin on every
// control).

#include <string>

#include "lab/serve/access_rules.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/serve_state.h"

namespace httplib {
class Server;
}

// The largest control body taken, and the time between two keep-alive
// comments of an idle event stream.
inline constexpr std::size_t kMostControlBytes = 4096;
inline constexpr int kKeepAliveCommentSeconds = 15;

struct ServeAccess {
  std::string token;
  ListenAddress listen;
};

void AddServeRoutes(httplib::Server& server, ServeState& state, EventHub& hub,
                    const ServeAccess& access);
