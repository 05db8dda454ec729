#pragma once
// Seam: standard error, for what a person at a terminal is shown there (the
// usage hint). Nothing a calling program reads ever depends on it.

#include <string_view>

// Whether standard error is a terminal (on Windows: a console).
bool StandardErrorIsTerminal();

// Writes `bytes` on standard error, continuing after a short write; a write
// that fails drops the rest.
void WriteStandardError(std::string_view bytes);
