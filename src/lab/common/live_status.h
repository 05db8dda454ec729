#pragma once
// Standard error while a session runs: messages, and on a terminal one
// status line that is redrawn in place and never mixes into standard output.

#include <string>
#include <string_view>

// Decided once: whether standard error is a terminal.
bool LiveStatusWanted();

// Redraws the status line (terminal only).
void ShowStatusLine(std::string_view text);

// Removes the status line, if one is shown.
void ClearStatusLine();

// A message line on standard error, "phm210-lab: " before it; the status
// line is taken away first and drawn again by the next ShowStatusLine.
// Messages and the status line pass through TerminalSafe: the names they
// quote are the user's own, and reach a terminal.
void Message(std::string_view text);

// A small trend of recent readings, one character each from low to high.
std::string TrendText(const double* values, std::size_t count);
