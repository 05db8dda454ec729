#include "lab/electrode/buffer_recognition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "chemistry/nernst.h"
#include "lab/common/number_text.h"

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

namespace {

// A buffer a reading may be, and how far its potential lies from what the
// line so far expects of it.
struct Candidate {
  const BufferTable* buffer;
  BufferSet set;
  double ph;
  double offMv;     // from the expected potential
  double distance;  // in units of the tolerance: 1 or less fits
};

// Once the line is known, a buffer of another set fits better when it lies
// at most half as far off as the set's own, and this much nearer.
constexpr double kBetterByMv = 4;

// Each buffer of `set` at the temperature, nearest first, against the
// line through `recognised`.
std::vector<Candidate> CandidatesOf(
    BufferSet set, double mv, double temperatureC,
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
  std::vector<Candidate> candidates;
  for (const BufferTable& buffer : BuffersOf(set)) {
    const std::optional<double> ph = BufferPhAt(buffer, temperatureC);
    if (!ph) continue;
    double tolerance = 0;
    const double off = std::fabs(mv - expected(*ph, tolerance));
    candidates.push_back({&buffer, set, *ph, off, off / tolerance});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) {
              return a.distance < b.distance;
            });
  return candidates;
}

std::vector<BufferSet> OtherSets(BufferSet set) {
  std::vector<BufferSet> others;
  for (const BufferSet other : {BufferSet::Technical, BufferSet::Nist}) {
    if (other != set) others.push_back(other);
  }
  return others;
}

// The nearest buffer of another set, if any.
std::optional<Candidate> NearestElsewhere(
    BufferSet set, double mv, double temperatureC,
    const std::vector<BufferReading>& recognised) {
  std::optional<Candidate> nearest;
  for (const BufferSet other : OtherSets(set)) {
    const std::vector<Candidate> found =
        CandidatesOf(other, mv, temperatureC, recognised);
    if (!found.empty() && (!nearest || found[0].offMv < nearest->offMv)) {
      nearest = found[0];
    }
  }
  return nearest;
}

// A stable reading, in the words of a reason and as its figures.
struct Seen {
  double mv = 0;
  double temperatureC = 0;
  std::string text;  // "171.2 mV at 25.0 degC"
};

std::string BufferText(const Candidate& candidate) {
  return fmt::format("the pH {} buffer of the {} set",
                     ValueText(candidate.buffer->nominalPh),
                     BufferSetName(candidate.set));
}

// The set's buffer that clearly fits, or why there is none.
Recognition ClearFit(BufferSet set, const std::vector<Candidate>& candidates,
                     const Seen& reading,
                     const std::vector<BufferReading>& recognised) {
  Recognition recognition;
  if (candidates.empty() || candidates[0].distance > 1) {
    recognition.problem =
        MakeReason("buffer-fits-none",
                   fmt::format("{} fits no buffer of the {} set", reading.text,
                               BufferSetName(set)),
                   {{"mv", reading.mv},
                    {"temp_c", reading.temperatureC},
                    {"set", std::string(BufferSetName(set))}});
    return recognition;
  }
  if (candidates.size() > 1 && candidates[1].distance <= kClearlyApart) {
    const auto [low, high] = std::minmax(candidates[0].buffer->nominalPh,
                                         candidates[1].buffer->nominalPh);
    recognition.problem = MakeReason(
        "buffer-not-clear",
        fmt::format(
            "{} is not clearly either the pH {} or the pH {} buffer of the {} "
            "set; name the buffers with --buffers",
            reading.text, ValueText(low), ValueText(high), BufferSetName(set)),
        {{"mv", reading.mv},
         {"temp_c", reading.temperatureC},
         {"low_ph", low},
         {"high_ph", high},
         {"set", std::string(BufferSetName(set))}});
    return recognition;
  }
  for (const BufferReading& before : recognised) {
    if (std::fabs(before.ph - candidates[0].ph) < 0.005) {
      recognition.problem =
          MakeReason("buffer-again",
                     fmt::format("{} is the pH {} buffer again", reading.text,
                                 ValueText(candidates[0].buffer->nominalPh)),
                     {{"mv", reading.mv},
                      {"temp_c", reading.temperatureC},
                      {"buffer_ph", candidates[0].buffer->nominalPh}});
      return recognition;
    }
  }
  recognition.buffer = candidates[0].buffer;
  return recognition;
}

// A reading that fits none of the set on the line so far may fit once an
// earlier buffer is taken as the other set's buffer it also resembled (a
// 6.86 bottle read first as the 7.00 bends the line): that earlier one is
// named and left out, rather than this one.
Recognition WithAnEarlierOneRetaken(
    BufferSet set, double mv, double temperatureC,
    const std::vector<BufferReading>& recognised, const Seen& reading) {
  for (std::size_t i = 0; i < recognised.size(); ++i) {
    const BufferReading& earlier = recognised[i];
    for (const BufferSet other : OtherSets(set)) {
      for (const BufferTable& buffer : BuffersOf(other)) {
        const std::optional<double> ph =
            BufferPhAt(buffer, earlier.temperatureC);
        if (!ph || std::fabs(*ph - earlier.ph) < 0.005) continue;
        std::vector<BufferReading> retaken = recognised;
        retaken[i].ph = *ph;
        Recognition recognition =
            ClearFit(set, CandidatesOf(set, mv, temperatureC, retaken), reading,
                     retaken);
        if (recognition.buffer == nullptr) continue;
        const BufferTable* takenFor = nullptr;
        for (const BufferTable& own : BuffersOf(set)) {
          const std::optional<double> ownPh =
              BufferPhAt(own, earlier.temperatureC);
          if (ownPh && std::fabs(*ownPh - earlier.ph) < 0.005) takenFor = &own;
        }
        recognition.earlierLeftOut = i;
        recognition.earlierWhy = fmt::format(
            "{:.1f} mV at {:.1f} degC fits the pH {} buffer of the {} set "
            "better than the pH {} it was taken for; a bottle of the other "
            "set?",
            earlier.mv, earlier.temperatureC, ValueText(buffer.nominalPh),
            BufferSetName(other),
            takenFor ? ValueText(takenFor->nominalPh) : ValueText(earlier.ph));
        return recognition;
      }
    }
  }
  return {};
}

}  // namespace

Recognition RecognizeBuffer(BufferSet set, double mv, double temperatureC,
                            const std::vector<BufferReading>& recognised) {
  const Seen reading{mv, temperatureC,
                     fmt::format("{:.1f} mV at {:.1f} degC", mv, temperatureC)};
  const std::vector<Candidate> candidates =
      CandidatesOf(set, mv, temperatureC, recognised);
  Recognition recognition = ClearFit(set, candidates, reading, recognised);
  if (recognition.buffer == nullptr) {
    if (candidates.empty() || candidates[0].distance <= 1) return recognition;
    Recognition retaken =
        WithAnEarlierOneRetaken(set, mv, temperatureC, recognised, reading);
    return retaken.buffer != nullptr ? retaken : recognition;
  }
  // With the line known, a bottle of another set shows: it lies nearer
  // that set's buffer than the own one it resembles.
  if (recognised.size() >= 2) {
    const std::optional<Candidate> elsewhere =
        NearestElsewhere(set, mv, temperatureC, recognised);
    const Candidate& own = candidates[0];
    if (elsewhere && elsewhere->offMv <= own.offMv / 2 &&
        own.offMv - elsewhere->offMv >= kBetterByMv) {
      recognition.buffer = nullptr;
      recognition.problem = MakeReason(
          "buffer-of-other-set",
          fmt::format("{} fits {} better than {}; a bottle of the other set?",
                      reading.text, BufferText(*elsewhere), BufferText(own)),
          {{"mv", mv},
           {"temp_c", temperatureC},
           {"buffer_ph", elsewhere->buffer->nominalPh},
           {"set", std::string(BufferSetName(elsewhere->set))},
           {"own_ph", own.buffer->nominalPh},
           {"own_set", std::string(BufferSetName(own.set))}});
    }
  }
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
    identified.earlierLeftOut = found.earlierLeftOut;
    identified.earlierWhy = found.earlierWhy;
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
