#pragma once
// The headers every answer of both servers carries, refusals included,
// also those written on the socket before the library sees a request. The
// page runs its own scripts only (nothing injected into a record's name or
// a bench's topic can run) and is never framed by another site; a record's
// download is never taken for a script; and no other site is told the
// page's address (which, for the teacher's page, once held the token).

#include <string_view>
#include <utility>

inline constexpr std::pair<std::string_view, std::string_view>
    kSecurityHeaders[] = {
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self' "
         "'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
};
