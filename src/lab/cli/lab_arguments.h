#pragma once
// What every command's command line shares: its usage errors, the way it
// echoes what was typed, and the arguments more than one command reads.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/common/duration.h"
#include "lab/common/summary_format.h"
#include "lab/session/stability_criterion.h"

// A usage error: one line on standard error, and the status that says so.
struct UsageError {
  std::string text;
};

// A command line without a command it knows: one line that names the
// commands, with the status of a usage error.
struct NoCommand {
  std::string text;
};

// The commands this build has, in the order of --help.
std::string CommandList(const CLI::App& app);

// What was typed, echoed back in a message: escaped, between single quotes,
// and cut short so that a huge argument makes no huge message.
std::string Echoed(std::string_view text);

Duration DurationArgument(const std::string& option, const std::string& text);

// --stable with no value means each channel's own criterion.
std::optional<StabilityCriterion> CriterionArgument(
    const std::vector<std::string>& values);

// A text that goes into a record's header or a picture is one line of what
// a person typed: a control character (a line end, an escape sequence that
// retitles or clears a terminal showing it later) is refused.
void CheckNoControls(const char* option, const std::string& text);

// --stable [DELTA/WINDOW] and --timeout, of a command that waits for stable
// values, with what each means to it.
struct WaitOptions {
  CLI::Option* stable;
  CLI::Option* timeout;
};
WaitOptions DefineWaitOptions(CLI::App& command,
                              std::vector<std::string>& stable,
                              const std::string& stableHelp,
                              std::string& timeout,
                              const std::string& timeoutHelp);

// --format, one of `formats`; the value `format` holds is the default.
void DefineFormatOption(CLI::App& command, std::string& format,
                        const std::vector<std::string>& formats);

SummaryFormat SummaryFormatOf(const std::string& text);

// A picture's path, refused unless it names a picture's format; an empty
// one (no picture) is let through.
std::string PlotPath(const std::string& option, const std::string& path);

// An option that names a file, and where its value went.
struct FileOption {
  const CLI::Option* option;
  const std::string* path;
};

// An empty name opens no file: refused rather than taken for "none".
void CheckFileNames(const std::vector<FileOption>& fileOptions);

// Text asked for (help, version) on standard output, and the status that
// says whether it got there.
int PrintForUser(const std::string& text, std::string_view what);

// CLI11's messages can span lines and echo what was typed as it is; a
// usage error is one line, escaped, and short whatever was typed.
std::string OneLine(std::string text);
