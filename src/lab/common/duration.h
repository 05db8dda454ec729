#pragma once
// Durations as the companion's command line, headers and messages write
// them. The reader returns false for a text it cannot take whole, so that
// the caller can name the text in its usage message.

#include <chrono>
#include <string>
#include <string_view>

using Duration = std::chrono::nanoseconds;

// "250ms", "2s", "1.5m", "1h", or plain seconds ("0.5"); never negative.
bool ReadDuration(std::string_view text, Duration& duration);

// A duration as it is written back in headers and messages: "250ms", "2s",
// "1.5m", "1h".
std::string DurationText(Duration duration);
