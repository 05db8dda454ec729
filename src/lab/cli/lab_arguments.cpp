#include "lab/cli/lab_arguments.h"

#include <algorithm>
#include <cstdio>

#include "base/escaped_bytes.h"
#include "lab/common/exit_status.h"
#include "lab/common/printed_output.h"
#include "lab/report/plot.h"

std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) {
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  return list;
}

std::string Echoed(std::string_view text) {
  constexpr std::size_t kMostShown = 80;
  const bool cut = text.size() > kMostShown;
  return "'" + EscapedBytes(text.substr(0, kMostShown), '\'') +
         (cut ? "...'" : "'");
}

Duration DurationArgument(const std::string& option, const std::string& text) {
  Duration duration;
  if (!ReadDuration(text, duration)) {
    throw UsageError{option + ": " + Echoed(text) +
                     " is no duration (write 250ms, 2s, 1.5m, 1h or seconds)"};
  }
  return duration;
}

std::optional<StabilityCriterion> CriterionArgument(
    const std::vector<std::string>& values) {
  if (values.empty() || values.front().empty()) return std::nullopt;
  StabilityCriterion criterion;
  if (!ReadCriterion(values.front(), criterion)) {
    throw UsageError{"--stable: " + Echoed(values.front()) +
                     " is no criterion (write DELTA/WINDOW, e.g. 0.01/10s)"};
  }
  // A DELTA of 0 asks for a meter without noise, and a WINDOW of 0 for no
  // watch at all: both are slips, not criteria.
  if (!(criterion.delta > 0)) {
    throw UsageError{"--stable: " + Echoed(values.front()) +
                     " has a DELTA of 0; a stable channel needs one above 0"};
  }
  if (criterion.window <= Duration::zero()) {
    throw UsageError{"--stable: " + Echoed(values.front()) +
                     " has a WINDOW of 0; a stable channel needs one above 0"};
  }
  return criterion;
}

void CheckNoControls(const char* option, const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      throw UsageError{std::string(option) + ": " + Echoed(text) +
                       " holds a control character"};
    }
  }
}

WaitOptions DefineWaitOptions(CLI::App& command,
                              std::vector<std::string>& stable,
                              const std::string& stableHelp,
                              std::string& timeout,
                              const std::string& timeoutHelp) {
  return {command.add_option("--stable", stable, stableHelp)->expected(0, 1),
          command.add_option("--timeout", timeout, timeoutHelp)
              ->capture_default_str()};
}

void DefineFormatOption(CLI::App& command, std::string& format,
                        const std::vector<std::string>& formats) {
  command.add_option("--format", format)
      ->check(CLI::IsMember(formats))
      ->capture_default_str();
}

SummaryFormat SummaryFormatOf(const std::string& text) {
  return text == "json" ? SummaryFormat::Json : SummaryFormat::Text;
}

std::string PlotPath(const std::string& option, const std::string& path) {
  PlotFormat format;
  if (!path.empty() && !PlotFormatOf(path, format)) {
    throw UsageError{option + ": " + Echoed(path) +
                     " has no picture's extension (.svg, .png or .pdf)"};
  }
  return path;
}

void CheckFileNames(const std::vector<FileOption>& fileOptions) {
  for (const FileOption& file : fileOptions) {
    if (file.option->count() > 0 && file.path->empty()) {
      throw UsageError{file.option->get_name() +
                       ": an empty file name names no file"};
    }
  }
}

int PrintForUser(const std::string& text, std::string_view what) {
  std::fputs(text.c_str(), stdout);
  return StatusAfterPrinting(kExitDone, what);
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  constexpr std::size_t kMostShown = 240;
  const bool cut = text.size() > kMostShown;
  return EscapedBytes(std::string_view(text).substr(0, kMostShown)) +
         (cut ? "..." : "");
}
