#include "meter_dialogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The size of one step of a reading's last displayed digit.
constexpr std::array<double, kChannelCount> kStepSize = {0.01, 1.0, 1.0};

// A drifting reading wanders at most this many times its drift steps from the
// value it was set to, as a probe stays near the truth.
constexpr int kDriftReach = 10;

// The reading without noise: settling towards the target, plus the drift
// since the start.
double SolutionReading(const SimOptions& options, const MeterState& state,
                       std::size_t index, double seconds) {
  double reading = state.target[index];
  if (options.settleSeconds > 0 && seconds > state.changedAt[index]) {
    reading +=
        (state.changedFrom[index] - state.target[index]) *
        std::exp(-(seconds - state.changedAt[index]) / options.settleSeconds);
  }
  if (options.driftPerMinute[index] != 0) {
    reading += options.driftPerMinute[index] * seconds / 60;
  }
  return reading;
}

// The electrode's potential follows the solution it is in.
void FollowElectrode(const SimOptions& options, MeterState& state,
                     double seconds) {
  if (!options.electrode) return;
  ChangeSolution(
      options, state, 1,
      ElectrodeMv(*options.electrode, state.target[0], state.target[2]),
      seconds);
}

// A buffer by its value at 25 degrees: the technical set first, whose 4.01
// a teaching laboratory uses, then the NIST one.
const BufferTable* BufferNamed(double nominalPh) {
  for (const BufferSet set : {BufferSet::Technical, BufferSet::Nist}) {
    if (const BufferTable* buffer = FindBuffer(set, nominalPh)) return buffer;
  }
  return nullptr;
}

}  // namespace

void StartSolution(const SimOptions& options, MeterState& state) {
  state.target = options.readings;
  if (options.titration) state.target[0] = TitrationPh(*options.titration, 0);
  if (options.electrode) {
    state.target[1] =
        ElectrodeMv(*options.electrode, state.target[0], state.target[2]);
  }
  state.changedFrom = state.target;
}

void ChangeSolution(const SimOptions& options, MeterState& state, int channel,
                    double value, double seconds) {
  const auto index = static_cast<std::size_t>(channel);
  // Drift is added again when a reading is taken.
  state.changedFrom[index] = SolutionReading(options, state, index, seconds) -
                             options.driftPerMinute[index] * seconds / 60;
  state.target[index] = value;
  state.changedAt[index] = seconds;
}

bool ApplyControlLine(const SimOptions& options, MeterState& state,
                      std::string_view line, double seconds) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, blank);
  double value = 0;
  if (!ReadSimNumber(line.substr(blank + 1), value)) return false;
  if (name == "silent") {
    state.silent = value != 0;
    return true;
  }
  if (name == "garble") {
    state.garbled = value != 0;
    return true;
  }
  if (name == "buffer") {
    const BufferTable* buffer = BufferNamed(value);
    if (buffer == nullptr) return false;
    const std::optional<double> ph = BufferPhAt(*buffer, state.target[2]);
    if (!ph) return false;
    state.buffer = buffer;
    ChangeSolution(options, state, 0, *ph, seconds);
  } else if (name == "volume") {
    if (!options.titration || value < 0) return false;
    state.buffer = nullptr;
    ChangeSolution(options, state, 0, TitrationPh(*options.titration, value),
                   seconds);
  } else {
    const int channel = ChannelOfName(name);
    if (channel < 0) return false;
    ChangeSolution(options, state, channel, value, seconds);
    if (channel == 1) return true;
    if (channel == 0) state.buffer = nullptr;
    // A buffer's pH moves with its temperature, as its table says.
    if (channel == 2 && state.buffer != nullptr) {
      if (const std::optional<double> ph = BufferPhAt(*state.buffer, value)) {
        ChangeSolution(options, state, 0, *ph, seconds);
      }
    }
  }
  FollowElectrode(options, state, seconds);
  return true;
}

int QueriedChannel(std::string_view line) {
  if (line == "?RD pH") return 0;
  if (line == "?RD mV") return 1;
  if (line == "?RD t") return 2;
  return -1;
}

std::string ReadingLine(int channel, double reading) {
  char text[64];
  switch (channel) {
    case 0:
      std::snprintf(text, sizeof text, "pH: %5.2f", reading);
      break;
    case 1:
      std::snprintf(text, sizeof text, "mV: %4ld", std::lround(reading));
      break;
    default:
      std::snprintf(text, sizeof text, "t:  %2ldC", std::lround(reading));
      break;
  }
  return text;
}

std::string AnswerText(const SimOptions& options, MeterState& state,
                       int channel, double seconds) {
  const auto index = static_cast<std::size_t>(channel);
  if (options.lineLength) {
    std::string line;
    for (std::size_t i = 0; i < *options.lineLength; ++i) {
      line.push_back(static_cast<char>('a' + i % 26));
    }
    return line;
  }
  if (options.rawReplies[index]) return *options.rawReplies[index];
  if (options.driftSteps > 0) {
    std::uniform_int_distribution<int> move(-options.driftSteps,
                                            options.driftSteps);
    const int reach = kDriftReach * options.driftSteps;
    state.driftSteps[index] =
        std::clamp(state.driftSteps[index] + move(state.random), -reach, reach);
  }
  int steps = state.driftSteps[index];
  if (options.countUp) steps += ++state.answersGiven[index];
  double reading = SolutionReading(options, state, index, seconds);
  if (options.noise[index] > 0) {
    reading += options.noise[index] * state.noise(state.random);
  }
  std::string line = ReadingLine(channel, reading + steps * kStepSize[index]);
  if (state.garbled) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; },
        '?');
  }
  return line;
}

std::string AnswerBytes(const SimOptions& options, std::string_view query,
                        std::string_view answerText) {
  std::string bytes;
  if (options.echo) {
    bytes.append(query);
    bytes.push_back('\r');
  }
  bytes.append(answerText);
  if (!options.noLineEnd) bytes.push_back('\r');
  bytes.append(options.trailing);
  return bytes;
}
