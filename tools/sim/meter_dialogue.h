#pragma once
// What the simulated meter answers: the queries it knows, its reply lines
// and the drift of its readings.

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "chemistry/buffer_tables.h"
#include "sim_options.h"

struct MeterState {
  // How far each reading has drifted, in steps of its last digit.
  std::array<int, kChannelCount> driftSteps = {0, 0, 0};
  // How many answers each channel has given.
  std::array<int, kChannelCount> answersGiven = {0, 0, 0};
  std::mt19937 random;
  std::normal_distribution<double> noise;  // standard normal
  // The solution: where each reading settles, where it started from at the
  // last change and when that was (seconds since the start).
  std::array<double, kChannelCount> target = {0, 0, 0};
  std::array<double, kChannelCount> changedFrom = {0, 0, 0};
  std::array<double, kChannelCount> changedAt = {0, 0, 0};
  // Set by the control command "silent 1" (and cleared by "silent 0"): the
  // meter stops answering, as one switched off or unplugged at its end.
  bool silent = false;
  // Set by "garble 1" (cleared by "garble 0"): the meter answers, but every
  // digit of its readings comes as '?', as on a line with noise or at the
  // wrong speed, so that no reply can be read.
  bool garbled = false;
  // The calibration buffer the electrode is in ("buffer 10.01"): its pH
  // follows the temperature.
  const BufferTable* buffer = nullptr;
};

// The solution as the options set it at the start (an acid before any base).
void StartSolution(const SimOptions& options, MeterState& state);

// A change of the solution at `seconds`: the reading moves towards `value`
// from where it stands now.
void ChangeSolution(const SimOptions& options, MeterState& state, int channel,
                    double value, double seconds);

// A control command, "ph 6.86", "mv -12", "temp 21" or, in a titration,
// "volume 12.5". Returns false for a line that is none.
bool ApplyControlLine(const SimOptions& options, MeterState& state,
                      std::string_view line, double seconds);

// The channel that a received line (without its CR) asks for, or -1.
int QueriedChannel(std::string_view line);

// The reading line of a channel without its CR: "pH:  7.01", "mV: -123",
// "t:  25C".
std::string ReadingLine(int channel, double reading);

// The text that answers a query of `channel` at `seconds` since the start
// (without echo, CR or trailing bytes): the raw reply, the line of given
// length or the reading line. Moves the channel's reading when it drifts.
std::string AnswerText(const SimOptions& options, MeterState& state,
                       int channel, double seconds);

// Everything sent for one query line: the echo, the answer text, its CR and
// the trailing bytes, as the options say.
std::string AnswerBytes(const SimOptions& options, std::string_view query,
                        std::string_view answerText);
