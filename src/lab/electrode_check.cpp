#include "electrode_check.h"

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
    case ElectrodeVerdict::Replace:
      break;
  }
  return "replace";
}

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
  health.verdict = VerdictOf(health.slopePercent, health.offsetMv);
  return health;
}
