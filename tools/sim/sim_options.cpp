#include "sim_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "byte_escapes.h"

namespace {

// The pace of one byte on a 9600-baud line: 10 bits (start, 8 data, stop).
constexpr std::uint32_t kByteTimeAt9600Us = 1042;

bool ReadNumber(const char* text, double& value) {
  return ReadSimNumber(text, value);
}

bool ReadCount(std::string_view text, unsigned long long limit,
               unsigned long long& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value <= limit;
}

// "ph:0.01", "mv:-2", "temp:0.5": a channel and a number.
bool ReadChannelNumber(const char* text, int& channel, double& value) {
  const std::string_view whole = text;
  const std::size_t colon = whole.find(':');
  if (colon == std::string_view::npos) return false;
  channel = ChannelOfName(whole.substr(0, colon));
  return channel >= 0 && ReadNumber(text + colon + 1, value);
}

// "AT:FOR" in seconds, both finite and not negative.
bool ReadUnplug(const char* text, SimOptions::Unplug& unplug) {
  const std::string_view whole = text;
  const std::size_t colon = whole.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string at(whole.substr(0, colon));
  return ReadNumber(at.c_str(), unplug.atSeconds) &&
         ReadNumber(text + colon + 1, unplug.forSeconds) &&
         unplug.atSeconds >= 0 && unplug.forSeconds > 0;
}

// "A:B" or, when `thirdAllowed`, "A:B:C": finite numbers.
bool ReadNumberList(const char* text, bool thirdAllowed,
                    std::vector<double>& numbers) {
  numbers.clear();
  std::string_view rest = text;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string part(rest.substr(0, colon));
    double number = 0;
    if (!ReadNumber(part.c_str(), number)) return false;
    numbers.push_back(number);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return numbers.size() == 2 || (thirdAllowed && numbers.size() == 3);
}

// "2.15,7.20,12.35": one or more numbers.
bool ReadCommaList(std::string_view text, std::vector<double>& numbers) {
  for (;;) {
    const std::size_t comma = text.find(',');
    double number = 0;
    if (!ReadSimNumber(text.substr(0, comma), number)) return false;
    numbers.push_back(number);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

bool ReadSimNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  double read = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, read);
  if (error != std::errc() || stop != end || !std::isfinite(read)) {
    return false;
  }
  value = read;
  return true;
}

int ChannelOfName(std::string_view name) {
  if (name == "ph") return 0;
  if (name == "mv") return 1;
  if (name == "temp") return 2;
  return -1;
}

const char* SimHelpText() {
  return R"(Usage: phm210-sim [OPTION]...
A simulated PHM210 pH meter on a pseudo-terminal. Prints the terminal's
path on one line of standard output, then answers the queries
"?RD pH", "?RD mV" and "?RD t" (each ended by CR) with the lines
"pH: %5.2f", "mV: %4d" and "t:  %2dC", each ended by CR; other lines get
no answer. Point the driver at it with COM2_DEVICE=<path>. Stops on
SIGTERM, SIGINT or SIGHUP and when its parent process ends.

Readings:
  --ph VALUE          pH reading (default 7.00)
  --mv VALUE          potential in millivolts (default 0)
  --temp VALUE        temperature in degrees Celsius (default 25)
  --drift STEPS       each answer moves its reading by up to STEPS of its
                      last digit (0.01 pH, 1 mV, 1 degree), wandering at
                      most 10*STEPS from the set value (default 0: still)
  --seed N            seed of the drift (default: from the clock)
  --count-up          the n-th answer to a channel carries its set reading
                      plus n steps of its last digit (7.00 answers 7.01,
                      7.02, ...), so that every answer can be told apart

Misbehaviour:
  --delay MS          answer MS milliseconds late
  --silent            never answer
  --no-cr             send no CR after the answer
  --trailing BYTES    send BYTES after the CR
  --line-length N     answer with a line of N bytes ('a' to 'z' repeating)
  --raw-ph BYTES      answer "?RD pH" with BYTES instead of the reading
  --raw-mv BYTES      the same for "?RD mV"
  --raw-t BYTES       the same for "?RD t"
                      (the CR and any trailing bytes still follow)
  --echo              send the query back, with its CR, before the answer
  --pace              send one byte at a time at 9600 baud (1.04 ms a byte)
  --byte-time US      send one byte every US microseconds
  --hang-up-after N   after N bytes of the next answer (echo included),
                      close the line and exit
  --stream            after a query, send its answer over and over without
                      CR and without end (until the next query)

Scenarios over time (CH is ph, mv or temp; readings are then shown
with the meter's digits, 0.01 pH, 1 mV, 1 degree):
  --noise CH:SD       add Gaussian noise of standard deviation SD to every
                      answer of CH (seeded by --seed)
  --drift-per-min CH:RATE
                      move CH by RATE per minute since the start
  --settle SECONDS    after a change of the solution (--control), approach
                      the new value exponentially with this time constant
                      (default 0: at once)
  --control PATH      make a FIFO at PATH (unless one is there) and take
                      commands from it, one a line: "ph 6.86", "mv -12",
                      "temp 21" change the solution, "buffer 10.01" puts
                      the electrode in a buffer, "silent 1" stops the
                      answers and "silent 0" brings them back, "garble 1"
                      turns every digit of the answers into '?' and
                      "garble 0" ends it; removed again at exit
  --unplug AT:FOR     at AT seconds after the start, unplug the line (the
                      terminal goes away, a --link is removed) for FOR
                      seconds, then plug in a new pseudo-terminal, print its
                      path on standard output and point --link at it;
                      may be given more than once

Chemistry (the readings follow a model of the solution):
  --acid MOLAR:ML[:PKA1[,PKA2[,PKA3]]]
                      a titration of ML millilitres of an acid of MOLAR
                      mol/L, strong without PKA, weak with one to three
                      (rising, e.g. 2.15,7.20,12.35 for phosphoric acid);
                      the control command "volume ML" says how much base
                      has been added in all, and the pH follows from the
                      charge balance (water's Kw at 25 degrees)
  --base MOLAR        the concentration of the base (default 0.1)
  --electrode PERCENT:OFFSET
                      the mV channel follows the solution's pH and
                      temperature: OFFSET mV at pH 7 and PERCENT of the
                      Nernst slope (-59.16 mV/pH at 25 degrees); "ph" and
                      "temp" commands move it too
  Control command "buffer PH": the electrode is put in the calibration
                      buffer named by its value at 25 degrees (the
                      technical 4.01, 7.00, 10.01, or the NIST 1.68, 6.86,
                      9.18, 12.45): the pH is that buffer's at the
                      temperature, and follows a "temp" command; "ph" or
                      "volume" takes it out again

  For example, 25 mL of acetic acid at 0.1 mol/L titrated with 0.1 mol/L
  base, and an electrode at 97 % of the ideal slope, 8 mV off:
    phm210-sim --link /tmp/phm210 --control /tmp/meter \
      --acid 0.1:25:4.76 --base 0.1 --electrode 97:8 &
    echo 'volume 12.5' > /tmp/meter     # pH 4.76

  For example, a pH electrode moved to a buffer at 6.86 that settles over
  5 s, with noise, slow drift and a cable pulled for 3 s after a minute:
    phm210-sim --link /tmp/phm210 --control /tmp/meter \
      --noise ph:0.003 --drift-per-min ph:0.002 --settle 5 --seed 1 \
      --unplug 60:3 &
    echo 'ph 6.86' > /tmp/meter

Other:
  --link PATH         also make a symlink PATH to the terminal (replacing
                      an old symlink there; removed again at exit)
  --log FILE          write every received line to FILE, one line each,
                      with its CR, escaped readably (\r, \xHH, \\)
  --help              show this text

BYTES are text with C escapes (\r \n \t \0 \xHH \\ ...), or "hex:"
followed by hex digit pairs, e.g. hex:31 65 34 30 30.
)";
}

bool ParseSimOptions(int argumentCount, char** arguments, SimOptions& options,
                     std::string& error) {
  std::optional<double> baseMolar;
  for (int i = 0; i < argumentCount; ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help") {
      options.help = true;
      continue;
    }
    if (name == "--silent") {
      options.silent = true;
    } else if (name == "--no-cr") {
      options.noLineEnd = true;
    } else if (name == "--echo") {
      options.echo = true;
    } else if (name == "--pace") {
      options.byteTimeUs = kByteTimeAt9600Us;
    } else if (name == "--stream") {
      options.stream = true;
    } else if (name == "--count-up") {
      options.countUp = true;
    } else {
      if (i + 1 >= argumentCount) {
        error = std::string(name) + ": option unknown or value missing";
        return false;
      }
      const char* value = arguments[++i];
      bool valid = true;
      double number = 0;
      unsigned long long count = 0;
      if (name == "--link") {
        options.linkPath = value;
      } else if (name == "--log") {
        options.logPath = value;
      } else if (name == "--ph" || name == "--mv" || name == "--temp") {
        valid = ReadNumber(value, number);
        const int channel = name == "--ph" ? 0 : name == "--mv" ? 1 : 2;
        options.readings[static_cast<std::size_t>(channel)] = number;
      } else if (name == "--drift") {
        valid = ReadCount(value, 1000000, count);
        options.driftSteps = static_cast<int>(count);
      } else if (name == "--seed") {
        valid = ReadCount(value, UINT32_MAX, count);
        options.seed = static_cast<std::uint32_t>(count);
      } else if (name == "--delay") {
        valid = ReadCount(value, 3600000, count);
        options.delayMs = static_cast<std::uint32_t>(count);
      } else if (name == "--byte-time") {
        valid = ReadCount(value, 10000000, count);
        options.byteTimeUs = static_cast<std::uint32_t>(count);
      } else if (name == "--line-length") {
        valid = ReadCount(value, 1000000, count);
        options.lineLength = static_cast<std::size_t>(count);
      } else if (name == "--hang-up-after") {
        valid = ReadCount(value, 1000000, count);
        options.hangUpAfter = static_cast<std::size_t>(count);
      } else if (name == "--noise" || name == "--drift-per-min") {
        int channel = 0;
        valid = ReadChannelNumber(value, channel, number);
        auto& table =
            name == "--noise" ? options.noise : options.driftPerMinute;
        if (valid) table[static_cast<std::size_t>(channel)] = number;
        valid = valid && (name != "--noise" || number >= 0);
      } else if (name == "--settle") {
        valid = ReadNumber(value, number) && number >= 0;
        options.settleSeconds = number;
      } else if (name == "--control") {
        options.controlPath = value;
      } else if (name == "--unplug") {
        SimOptions::Unplug unplug{};
        valid = ReadUnplug(value, unplug);
        if (valid) options.unplugs.push_back(unplug);
      } else if (name == "--acid") {
        std::vector<double> numbers;
        // MOLAR:ML, then the pKa values separated by commas.
        const std::string_view text = value;
        const std::size_t second = text.find(':', text.find(':') + 1);
        const std::string amounts(text.substr(0, second));
        std::vector<double> pKas;
        valid = ReadNumberList(amounts.c_str(), false, numbers) &&
                numbers[0] > 0 && numbers[1] > 0;
        if (valid && second != std::string_view::npos) {
          valid = ReadCommaList(text.substr(second + 1), pKas) &&
                  pKas.size() <= 3 && std::is_sorted(pKas.begin(), pKas.end());
        }
        if (valid) {
          Titration titration = options.titration.value_or(Titration{});
          titration.acidMolar = numbers[0];
          titration.acidMl = numbers[1];
          titration.pKas = pKas;
          options.titration = titration;
        }
      } else if (name == "--base") {
        valid = ReadNumber(value, number) && number > 0;
        baseMolar = number;
      } else if (name == "--electrode") {
        std::vector<double> numbers;
        valid = ReadNumberList(value, false, numbers) && numbers[0] > 0;
        if (valid) options.electrode = Electrode{numbers[0], numbers[1]};
      } else if (name == "--trailing") {
        valid = DecodeBytes(value, options.trailing);
      } else if (name == "--raw-ph" || name == "--raw-mv" ||
                 name == "--raw-t") {
        const int channel = name == "--raw-ph" ? 0 : name == "--raw-mv" ? 1 : 2;
        std::string bytes;
        valid = DecodeBytes(value, bytes);
        options.rawReplies[static_cast<std::size_t>(channel)] = bytes;
      } else {
        error = std::string(name) + ": unknown option";
        return false;
      }
      if (!valid) {
        error = std::string(name) + ": malformed value '" + value + "'";
        return false;
      }
    }
  }
  if (baseMolar) {
    if (!options.titration) {
      error = "--base: a titration needs --acid too";
      return false;
    }
    options.titration->baseMolar = *baseMolar;
  }
  return true;
}
