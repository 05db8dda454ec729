#include "lab/titration_record.h"

#include <fmt/format.h>

#include <chrono>

#include "lab/log_format.h"
#include "lab/value_text.h"

namespace {

constexpr std::size_t kPh = 0, kMv = 1, kTemp = 2;  // in kLabChannels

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
  waited = WaitUntilStable(session, {kPh}, criterion, timeout);
  if (waited.outcome != WaitOutcome::Stable || !waited.values[kPh]) {
    return std::nullopt;
  }
  return RecordedPoint{volumeMl,
                       *waited.values[kPh],
                       ReadingNow(session.meter, kMv),
                       ReadingNow(session.meter, kTemp),
                       LocalTimestamp(std::chrono::system_clock::now()),
                       waited.waitedSeconds};
}
