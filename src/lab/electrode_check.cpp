#include "electrode_check.h"

#include <algorithm>
#include <cmath>

#include "chemistry/nernst.h"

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
    case ElectrodeVerdict::Replace:
      break;
  }
  return "replace";
}

namespace {

struct Line {
  double slope, offsetAt7, squares;  // squares: of the residuals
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
  Line line{covariance / variance, 0, 0};
  line.offsetAt7 = meanMv + line.slope * (7 - meanPh);
  for (const BufferReading& reading : readings) {
    const double residual =
        reading.mv - (line.offsetAt7 + line.slope * (reading.ph - 7));
    line.squares += residual * residual;
  }
  return line;
}

// The buffers' pH given to the readings in every order; the one whose line
// falls and fits best.
std::vector<double> OrderThatFits(const std::vector<BufferReading>& readings) {
  std::vector<double> order;
  for (const BufferReading& reading : readings) order.push_back(reading.ph);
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
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

}  // namespace

ElectrodeHealth CheckElectrode(const std::vector<BufferReading>& readings) {
  const double count = static_cast<double>(readings.size());
  double meanPh = 0, meanMv = 0, meanTemperature = 0;
  for (const BufferReading& reading : readings) {
    meanPh += reading.ph / count;
    meanMv += reading.mv / count;
    meanTemperature += reading.temperatureC / count;
  }
  double covariance = 0, variance = 0;
  for (const BufferReading& reading : readings) {
    covariance += (reading.ph - meanPh) * (reading.mv - meanMv);
    variance += (reading.ph - meanPh) * (reading.ph - meanPh);
  }
  ElectrodeHealth health{};
  health.slopeMvPerPh = covariance / variance;
  health.nernstMvPerPh = NernstSlopeMvPerPh(meanTemperature);
  health.slopePercent = health.slopeMvPerPh / health.nernstMvPerPh * 100;
  health.offsetMv = meanMv + health.slopeMvPerPh * (7 - meanPh);
  health.temperatureC = meanTemperature;
  if (health.slopeMvPerPh != 0) {
    health.zeroPointPh = 7 - health.offsetMv / health.slopeMvPerPh;
  }
  health.verdict = VerdictOf(health.slopePercent, health.offsetMv);
  if (health.slopeMvPerPh > 0) {
    health.verdict = ElectrodeVerdict::WrongOrder;
    health.orderThatFits = OrderThatFits(readings);
  }
  return health;
}
