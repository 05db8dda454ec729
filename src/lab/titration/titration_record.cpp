#include "lab/titration/titration_record.h"

#include <fmt/format.h>

#include <chrono>

#include "lab/acquisition/log_format.h"
#include "lab/common/value_text.h"
#include "lab/session/channels.h"

namespace {

constexpr std::string_view kPointColumns =
    "volume_ml,ph,mv,temp_c,time,waited_s\n";

std::string OptionalText(const std::optional<double>& value) {
  return value ? ShortestText(*value) : "";
}

}  // namespace

std::string TitrationRecordOpening(std::string_view port,
                                   std::string_view startTime) {
  return std::string(kPointColumns) + RecordOpeningLines(port, startTime);
}

std::string PointRow(const RecordedPoint& point) {
  return fmt::format("{},{},{},{},{},{:.1f}\n", ShortestText(point.volumeMl),
                     ShortestText(point.ph), OptionalText(point.mv),
                     OptionalText(point.temperatureC), point.time,
                     point.waitedSeconds);
}

std::optional<RecordedPoint> TakePoint(
    LabSession& session, double volumeMl,
    const std::optional<StabilityCriterion>& criterion, Duration timeout,
    StableValues& waited) {
  waited = WaitUntilStable(session, {kLabPh}, criterion, timeout);
  if (waited.outcome != WaitOutcome::Stable || !waited.values[kLabPh]) {
    return std::nullopt;
  }
  return RecordedPoint{volumeMl,
                       *waited.values[kLabPh],
                       ReadingNow(session.meter, kLabMv),
                       ReadingNow(session.meter, kLabTemp),
                       LocalTimestamp(std::chrono::system_clock::now()),
                       waited.waitedSeconds};
}
