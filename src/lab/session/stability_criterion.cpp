#include "lab/session/stability_criterion.h"

#include "driver/ph_meter.h"
#include "lab/common/number_text.h"
#include "lab/common/value_text.h"

using namespace std::chrono_literals;

namespace {

// The whole text as a number that is not negative, not even "-0".
bool ReadAmount(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '-') return false;
  return ReadNumber(text, value);
}

}  // namespace

bool ReadCriterion(std::string_view text, StabilityCriterion& criterion) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  StabilityCriterion read;
  if (!ReadAmount(text.substr(0, slash), read.delta)) return false;
  if (!ReadDuration(text.substr(slash + 1), read.window)) return false;
  criterion = read;
  return true;
}

std::string CriterionText(const StabilityCriterion& criterion) {
  return ShortestText(criterion.delta) + "/" + DurationText(criterion.window);
}

StabilityCriterion DefaultCriterion(std::size_t labChannel) {
  switch (kLabChannels[labChannel].meterChannel) {
    case kChannelPh:
      return {0.01, 10s};
    case kChannelMv:
      return {1, 10s};
    default:
      return {1, 30s};
  }
}

StabilityCriterion CriterionFor(const std::optional<StabilityCriterion>& asked,
                                std::size_t channel) {
  return asked ? *asked : DefaultCriterion(channel);
}
