#include "electrode_check.h"

#include <algorithm>
#include <cmath>

#include "chemistry/nernst.h"

namespace {

// How far a reading may lie off the line through the others: an
// electrode's own bend and its settling stay within a few millivolts, a
// buffer mistaken for another is off by tens.
constexpr double kFitToleranceMv = 10;
// Two buffers whose potentials differ by less than this share of what an
// ideal electrode gives between them hold (nearly) the same potential.
constexpr double kSamePotentialShare = 0.2;

}  // namespace

ElectrodeVerdict VerdictOf(double slopePercent, double offsetMv) {
  const double offset = std::fabs(offsetMv);
  if (slopePercent >= 95 && slopePercent <= 102 && offset <= 15) {
    return ElectrodeVerdict::Good;
  }
  if (slopePercent >= 90 && slopePercent <= 105 && offset <= 30) {
    return ElectrodeVerdict::Warn;
  }
  return ElectrodeVerdict::Replace;
}

std::string_view VerdictWord(ElectrodeVerdict verdict) {
  switch (verdict) {
    case ElectrodeVerdict::Good:
      return "good";
    case ElectrodeVerdict::Warn:
      return "warn";
    case ElectrodeVerdict::WrongOrder:
      return "wrong-order";
    case ElectrodeVerdict::CheckBuffers:
      return "check-buffers";
    case ElectrodeVerdict::Incomplete:
      return "incomplete";
    case ElectrodeVerdict::Replace:
      break;
  }
  return "replace";
}

namespace {

struct Line {
  double slope, offsetAt7, squares;  // squares: of the residuals
  double worstResidual;              // the largest, in mV
};

Line FitOf(const std::vector<BufferReading>& readings) {
  const double count = static_cast<double>(readings.size());
  double meanPh = 0, meanMv = 0;
  for (const BufferReading& reading : readings) {
    meanPh += reading.ph / count;
    meanMv += reading.mv / count;
  }
  double covariance = 0, variance = 0;
  for (const BufferReading& reading : readings) {
    covariance += (reading.ph - meanPh) * (reading.mv - meanMv);
    variance += (reading.ph - meanPh) * (reading.ph - meanPh);
  }
  Line line{covariance / variance, 0, 0, 0};
  line.offsetAt7 = meanMv + line.slope * (7 - meanPh);
  for (const BufferReading& reading : readings) {
    const double residual =
        reading.mv - (line.offsetAt7 + line.slope * (reading.ph - 7));
    line.squares += residual * residual;
    line.worstResidual = std::max(line.worstResidual, std::fabs(residual));
  }
  return line;
}

std::vector<double> PhOf(const std::vector<BufferReading>& readings) {
  std::vector<double> phs;
  for (const BufferReading& reading : readings) phs.push_back(reading.ph);
  return phs;
}

// The buffers' pH given to the readings in every order; the one whose line
// falls and fits best.
std::vector<double> OrderThatFits(const std::vector<BufferReading>& readings,
                                  double& worstResidual) {
  std::vector<double> order = PhOf(readings);
  std::sort(order.begin(), order.end());
  std::vector<double> best;
  double bestSquares = 0;
  std::vector<BufferReading> tried = readings;
  do {
    for (std::size_t i = 0; i < tried.size(); ++i) tried[i].ph = order[i];
    const Line line = FitOf(tried);
    if (line.slope < 0 && (best.empty() || line.squares < bestSquares)) {
      best = order;
      bestSquares = line.squares;
      worstResidual = line.worstResidual;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// The buffers that gave nearly the same potential as another one: the
// electrode stayed in one buffer, or two bottles hold the same.
std::vector<std::size_t> SamePotentials(
    const std::vector<BufferReading>& readings) {
  std::vector<std::size_t> same;
  const auto add = [&](std::size_t index) {
    if (std::find(same.begin(), same.end(), index) == same.end()) {
      same.push_back(index);
    }
  };
  for (std::size_t i = 0; i < readings.size(); ++i) {
    for (std::size_t j = i + 1; j < readings.size(); ++j) {
      const BufferReading &a = readings[i], &b = readings[j];
      const double ideal =
          std::fabs(NernstSlopeMvPerPh((a.temperatureC + b.temperatureC) / 2) *
                    (a.ph - b.ph));
      if (std::fabs(a.mv - b.mv) < kSamePotentialShare * ideal) {
        add(i);
        add(j);
      }
    }
  }
  return same;
}

// The one buffer whose reading spoils a line that the others make: of those
// whose leaving out gives a line that fits, the one whose line is nearest an
// ideal electrode. None when no such buffer stands out.
std::optional<std::size_t> BufferOffTheLine(
    const std::vector<BufferReading>& readings, double meanTemperature) {
  std::optional<std::size_t> found;
  double bestDistance = 0;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    std::vector<BufferReading> others = readings;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    const Line line = FitOf(others);
    if (line.slope >= 0 || line.worstResidual > kFitToleranceMv) continue;
    const double distance =
        std::fabs(line.slope / NernstSlopeMvPerPh(meanTemperature) - 1);
    if (!found || distance < bestDistance) {
      found = i;
      bestDistance = distance;
    }
  }
  return found;
}

// Whether the readings belong to the buffers as named; when not, the
// verdict CheckBuffers with the doubt and the buffers in question.
void DoubtTheBuffers(const std::vector<BufferReading>& readings,
                     const Line& given, ElectrodeHealth& health) {
  std::vector<std::size_t> same = SamePotentials(readings);
  std::sort(same.begin(), same.end());
  if (!same.empty()) {
    health.verdict = ElectrodeVerdict::CheckBuffers;
    health.doubt = BufferDoubt::SamePotential;
    health.buffersInQuestion = same;
    return;
  }
  if (given.slope > 0 || readings.size() < 3 ||
      given.worstResidual <= kFitToleranceMv) {
    return;
  }
  health.verdict = ElectrodeVerdict::CheckBuffers;
  double worst = 0;
  const std::vector<double> order = OrderThatFits(readings, worst);
  const std::vector<double> named = PhOf(readings);
  if (!order.empty() && worst <= kFitToleranceMv && order != named) {
    health.doubt = BufferDoubt::Swapped;
    health.orderThatFits = order;
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (order[i] != named[i]) health.buffersInQuestion.push_back(i);
    }
    return;
  }
  health.doubt = BufferDoubt::OffTheLine;
  const std::optional<std::size_t> off =
      BufferOffTheLine(readings, health.temperatureC);
  if (off) {
    health.buffersInQuestion = {*off};
  } else {
    for (std::size_t i = 0; i < readings.size(); ++i) {
      health.buffersInQuestion.push_back(i);
    }
  }
}

}  // namespace

ElectrodeHealth CheckElectrode(const std::vector<BufferReading>& readings) {
  const double count = static_cast<double>(readings.size());
  double meanTemperature = 0;
  ElectrodeHealth health{};
  for (const BufferReading& reading : readings) {
    meanTemperature += reading.temperatureC / count;
    health.slowestResponseSeconds =
        std::max(health.slowestResponseSeconds, reading.responseSeconds);
  }
  const Line line = FitOf(readings);
  health.slopeMvPerPh = line.slope;
  health.nernstMvPerPh = NernstSlopeMvPerPh(meanTemperature);
  health.slopePercent = health.slopeMvPerPh / health.nernstMvPerPh * 100;
  health.offsetMv = line.offsetAt7;
  health.temperatureC = meanTemperature;
  if (health.slopeMvPerPh != 0) {
    health.zeroPointPh = 7 - health.offsetMv / health.slopeMvPerPh;
  }
  health.slowResponse = health.slowestResponseSeconds > kSlowResponseSeconds;
  health.verdict = VerdictOf(health.slopePercent, health.offsetMv);
  if (health.slowResponse && health.verdict == ElectrodeVerdict::Good) {
    health.verdict = ElectrodeVerdict::Warn;
  }
  DoubtTheBuffers(readings, line, health);
  if (health.verdict != ElectrodeVerdict::CheckBuffers &&
      health.slopeMvPerPh > 0) {
    health.verdict = ElectrodeVerdict::WrongOrder;
    double worst = 0;
    health.orderThatFits = OrderThatFits(readings, worst);
  }
  return health;
}
