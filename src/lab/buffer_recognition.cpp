#include "lab/buffer_recognition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "chemistry/nernst.h"
#include "lab/number_text.h"

namespace {

// What an electrode still in use may be off by: its offset at pH 7, and
// its slope's share of the ideal one.
constexpr double kOffsetToleranceMv = 30;
constexpr double kSlopeTolerance = 0.1;
// Once the line is known from two buffers, how far a potential may lie off
// it (the electrode's settling and the meter's resolution).
constexpr double kLineToleranceMv = 15;
// A second buffer within this many of its tolerances is near enough to be
// confused with the one that fits.
constexpr double kClearlyApart = 1.5;

std::string ValueText(double value) { return fmt::format("{:.2f}", value); }

}  // namespace

BufferChoice ChooseBufferSet(const std::vector<double>& nominal,
                             std::optional<BufferSet> asked) {
  BufferChoice choice;
  choice.nominal = nominal;
  const auto holdsAll = [&](BufferSet set) {
    for (const double ph : nominal) {
      if (FindBuffer(set, ph) == nullptr) return false;
    }
    return true;
  };
  if (asked) {
    if (holdsAll(*asked)) {
      choice.set = asked;
      return choice;
    }
  } else {
    for (const BufferSet set : {BufferSet::Technical, BufferSet::Nist}) {
      if (holdsAll(set)) {
        choice.set = set;
        return choice;
      }
    }
  }
  // Name the first value that is missing, and what the set has.
  const BufferSet named = asked.value_or(BufferSet::Technical);
  for (const double ph : nominal) {
    const bool inNamed = FindBuffer(named, ph) != nullptr;
    const bool inAny = FindBuffer(BufferSet::Technical, ph) != nullptr ||
                       FindBuffer(BufferSet::Nist, ph) != nullptr;
    if (asked ? inNamed : inAny) continue;
    std::string values;
    for (const BufferTable& buffer : BuffersOf(named)) {
      values += (values.empty() ? "" : ", ") + ValueText(buffer.nominalPh);
    }
    choice.problem =
        asked ? fmt::format(
                    "pH {} is no buffer of the {} set ({}); give "
                    "values of your own as custom:{}",
                    ValueText(ph), BufferSetName(named), values, ValueText(ph))
              : fmt::format(
                    "pH {} is in no buffer set (technical: 4.01, "
                    "7.00, 10.01; nist: 1.68, 4.01, 6.86, 9.18, "
                    "12.45); give values of your own as custom:{}",
                    ValueText(ph), ValueText(ph));
    return choice;
  }
  choice.problem =
      "no one buffer set holds all of these buffers; name the set with "
      "--buffer-set, or give the values as custom:";
  return choice;
}

std::optional<double> PhAtTemperature(const BufferChoice& choice,
                                      std::size_t index, double temperatureC) {
  if (!choice.set) return choice.nominal.at(index);
  const BufferTable* buffer = FindBuffer(*choice.set, choice.nominal.at(index));
  if (buffer == nullptr) return std::nullopt;
  return BufferPhAt(*buffer, temperatureC);
}

Recognition RecognizeBuffer(BufferSet set, double mv, double temperatureC,
                            const std::vector<BufferReading>& recognised) {
  const double nernst = NernstSlopeMvPerPh(temperatureC);
  // The expected potential of a buffer of pH `ph`, and how far off it may
  // be: around an ideal electrode at first, around the line so far later.
  const auto expected = [&](double ph, double& tolerance) {
    if (recognised.empty()) {
      tolerance = kOffsetToleranceMv +
                  kSlopeTolerance * std::fabs(nernst) * std::fabs(ph - 7);
      return nernst * (ph - 7);
    }
    if (recognised.size() == 1) {
      const BufferReading& first = recognised.front();
      tolerance = kLineToleranceMv + kSlopeTolerance * std::fabs(nernst) *
                                         std::fabs(ph - first.ph);
      return first.mv + nernst * (ph - first.ph);
    }
    const ElectrodeHealth line = CheckElectrode(recognised);
    tolerance = kLineToleranceMv;
    return line.offsetMv + line.slopeMvPerPh * (ph - 7);
  };
  // Each buffer's distance from the potential, in units of its tolerance:
  // 1 or less fits. A second buffer within kClearlyApart makes the reading
  // ambiguous.
  struct Candidate {
    const BufferTable* buffer;
    double ph;
    double distance;
  };
  std::vector<Candidate> candidates;
  for (const BufferTable& buffer : BuffersOf(set)) {
    const std::optional<double> ph = BufferPhAt(buffer, temperatureC);
    if (!ph) continue;
    double tolerance = 0;
    const double predicted = expected(*ph, tolerance);
    candidates.push_back({&buffer, *ph, std::fabs(mv - predicted) / tolerance});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) {
              return a.distance < b.distance;
            });
  const std::string reading =
      fmt::format("{:.1f} mV at {:.1f} degC", mv, temperatureC);
  Recognition recognition;
  if (candidates.empty() || candidates[0].distance > 1) {
    recognition.problem = fmt::format("{} fits no buffer of the {} set",
                                      reading, BufferSetName(set));
    return recognition;
  }
  if (candidates.size() > 1 && candidates[1].distance <= kClearlyApart) {
    const auto [low, high] = std::minmax(candidates[0].buffer->nominalPh,
                                         candidates[1].buffer->nominalPh);
    recognition.problem = fmt::format(
        "{} is not clearly either the pH {} or the pH {} buffer of the {} "
        "set; name the buffers with --buffers",
        reading, ValueText(low), ValueText(high), BufferSetName(set));
    return recognition;
  }
  for (const BufferReading& before : recognised) {
    if (std::fabs(before.ph - candidates[0].ph) < 0.005) {
      recognition.problem =
          fmt::format("{} is the pH {} buffer again", reading,
                      ValueText(candidates[0].buffer->nominalPh));
      return recognition;
    }
  }
  recognition.buffer = candidates[0].buffer;
  return recognition;
}

IdentifiedBuffer IdentifyBuffer(const BufferChoice& choice, bool recognise,
                                std::size_t index, double mv,
                                double temperatureC,
                                const std::vector<BufferReading>& recognised) {
  IdentifiedBuffer identified;
  std::optional<double> ph;
  if (recognise) {
    const Recognition found =
        RecognizeBuffer(*choice.set, mv, temperatureC, recognised);
    if (found.buffer == nullptr) {
      identified.outcome = IdentifiedBuffer::Outcome::NotRecognised;
      identified.problem = found.problem;
      return identified;
    }
    identified.nominalPh = found.buffer->nominalPh;
    ph = BufferPhAt(*found.buffer, temperatureC);
  } else {
    identified.nominalPh = choice.nominal[index];
    ph = PhAtTemperature(choice, index, temperatureC);
  }
  if (!ph) {
    identified.outcome = IdentifiedBuffer::Outcome::NoTableValue;
    return identified;
  }
  identified.ph = *ph;
  return identified;
}

BufferListProblem ReadBufferList(std::string_view text,
                                 std::vector<double>& buffers) {
  buffers.clear();
  std::string_view rest = text;
  // Each pH takes at least two bytes with its comma: the list is bounded.
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    double ph = 0;
    if (!ReadNumber(item, ph)) {
      return {BufferListProblem::Kind::NotANumber, std::string(item), 0};
    }
    if (!(ph >= 0 && ph <= 14)) {
      return {BufferListProblem::Kind::OffScale, std::string(item), ph};
    }
    if (std::find(buffers.begin(), buffers.end(), ph) != buffers.end()) {
      return {BufferListProblem::Kind::Twice, std::string(item), ph};
    }
    buffers.push_back(ph);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return {};
}
