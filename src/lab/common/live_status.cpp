#include "lab/common/live_status.h"

#include <algorithm>
#include <cstdio>

#include "lab/common/quoted_input.h"
#include "platform/terminal.h"

namespace {

bool statusShown = false;

// Plain characters, readable in any terminal and any locale.
constexpr std::string_view kLevels = "_.-~^";

}  // namespace

bool LiveStatusWanted() {
  static const bool wanted = StandardErrorIsTerminal();
  return wanted;
}

void ShowStatusLine(std::string_view text) {
  if (!LiveStatusWanted()) return;
  // Back to the line's start and erase it: one write, no flicker.
  std::string line = "\r\x1b[K";
  line += TerminalSafe(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  statusShown = true;
}

void ClearStatusLine() {
  if (!statusShown) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  statusShown = false;
}

void Message(std::string_view text) {
  ClearStatusLine();
  std::string line = "phm210-lab: ";
  line += TerminalSafe(text);
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string TrendText(const double* values, std::size_t count) {
  if (count == 0) return "";
  const auto [low, high] = std::minmax_element(values, values + count);
  std::string trend;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t level = kLevels.size() / 2;
    if (*high > *low) {
      level =
          static_cast<std::size_t>((values[i] - *low) / (*high - *low) *
                                       static_cast<double>(kLevels.size() - 1) +
                                   0.5);
    }
    trend += kLevels[std::min(level, kLevels.size() - 1)];
  }
  return trend;
}
