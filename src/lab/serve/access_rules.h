#pragma once
// Who may do what on the live view's server: the token that makes a viewer
// a controller, the Host names a browser may have used to reach it (no name
// that a stranger's DNS could point here), the Origin a control must come
// from, the address it listens on and the names of its records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lab/common/listen_address.h"

// 32 hex digits from std::random_device: new for every run.
std::string NewAccessToken();

// Compares in a time that depends on the lengths only, so that the time of
// a refusal tells nothing of how much of a guess was right.
bool SameToken(std::string_view given, std::string_view token);

// Whether a request's Host header names this server as a browser reaches it
// by itself: the listen address, localhost, or any literal IP address, each
// with or without a port. A name is refused: a page of another site whose
// name was pointed at this address (DNS rebinding) has it in its Host.
bool HostAllowed(std::string_view host, const ListenAddress& listen);

// Whether a control's Origin is the page's own: http:// and the Host the
// request came by.
bool OriginAllowed(std::string_view origin, std::string_view host);

// A record's file name from what a person typed: letters, digits, '-', '_'
// and '.', 1 to 64 of them, not starting with a dot; ".csv" added when it
// has no such ending. None when the name is not such a name.
std::optional<std::string> RecordFileName(std::string_view typed);
