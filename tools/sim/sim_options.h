#pragma once
// The command line of the simulated meter.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "solution_chemistry.h"

inline constexpr int kChannelCount = 3;  // 0 pH, 1 mV, 2 temperature

struct SimOptions {
  std::string linkPath;  // empty: no symlink
  std::string logPath;   // empty: no log
  std::array<double, kChannelCount> readings = {7.0, 0.0, 25.0};
  int driftSteps = 0;    // 0: the readings hold still
  bool countUp = false;  // each answer one step of its last digit higher
  std::optional<std::uint32_t> seed;
  std::uint32_t delayMs = 0;
  bool silent = false;
  bool noLineEnd = false;
  std::string trailing;  // bytes sent after the CR
  std::optional<std::size_t> lineLength;
  std::array<std::optional<std::string>, kChannelCount> rawReplies;
  bool echo = false;
  std::uint32_t byteTimeUs = 0;  // 0: each answer in one write
  std::optional<std::size_t> hangUpAfter;
  bool stream = false;
  // Scenarios over time.
  std::array<double, kChannelCount> noise = {0, 0, 0};  // standard deviation
  std::array<double, kChannelCount> driftPerMinute = {0, 0, 0};
  double settleSeconds = 0;  // time constant of the approach; 0: at once
  std::string controlPath;   // empty: no control FIFO
  struct Unplug {
    double atSeconds;
    double forSeconds;
  };
  std::vector<Unplug> unplugs;
  // Chemistry: the pH follows the volume of base ("volume ML" on the control
  // FIFO); the mV follows the pH and the temperature.
  std::optional<Titration> titration;
  std::optional<Electrode> electrode;
  bool help = false;
};

// 0, 1, 2 for "ph", "mv", "temp"; -1 for any other name.
int ChannelOfName(std::string_view name);

// A number of an option or a control line: the whole text, '.' as the
// decimal point whatever the locale, finite; an optional leading '-'.
bool ReadSimNumber(std::string_view text, double& value);

// The --help text, listing every option.
const char* SimHelpText();

// Reads the arguments after the program name. Returns false with a message
// in `error` for an unknown option or a malformed value.
bool ParseSimOptions(int argumentCount, char** arguments, SimOptions& options,
                     std::string& error);
