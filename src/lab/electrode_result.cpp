#include "lab/electrode_result.h"

#include <cmath>

#include "lab/json_fields.h"

double Rounded(double value, double perUnit) {
  return std::round(value * perUnit) / perUnit;
}

std::string SetName(const BufferChoice& choice) {
  return choice.set ? std::string(BufferSetName(*choice.set)) : "custom";
}

ShownResults RoundedResults(const ElectrodeHealth& health) {
  return {Rounded(health.slopeMvPerPh, 100), Rounded(health.slopePercent, 10),
          Rounded(health.offsetMv, 10), Rounded(health.temperatureC, 10)};
}

std::string ElectrodeResultJson(const ElectrodeHealth& health,
                                const BufferChoice& choice,
                                const std::vector<BufferReading>& readings,
                                const std::vector<BufferDetail>& details,
                                const std::vector<MissingBuffer>& missing) {
  const ShownResults shown = RoundedResults(health);
  std::vector<JsonFields> buffers;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    JsonFields& object = buffers.emplace_back();
    AddNumber(object, "ph", details[i].nominalPh);
    AddNumber(object, "ph_at_temp", Rounded(readings[i].ph, 1000));
    AddNumber(object, "mv", readings[i].mv);
    AddNumber(object, "temp_c", readings[i].temperatureC);
    AddNumber(object, "response_s", Rounded(details[i].responseSeconds, 10));
  }
  JsonFields result;
  AddText(result, "buffer_set", SetName(choice));
  AddNumber(result, "slope_mv_per_ph", shown.slope);
  AddNumber(result, "slope_percent", shown.percent);
  AddNumber(result, "offset_mv", shown.offset);
  AddNumber(result, "zero_point_ph",
            health.zeroPointPh
                ? std::optional(Rounded(*health.zeroPointPh, 100))
                : std::nullopt);
  AddNumber(result, "temperature_c", shown.temperature);
  AddText(result, "verdict", VerdictWord(health.verdict));
  std::vector<JsonFields> order;
  for (const double ph : health.orderThatFits) {
    AddNumber(order.emplace_back(), "ph", ph);
  }
  AddObjectList(result, "order_that_fits", order);
  AddObjectList(result, "buffers", buffers);
  std::vector<JsonFields> leftOut;
  for (const MissingBuffer& buffer : missing) {
    JsonFields& object = leftOut.emplace_back();
    AddNumber(object, "ph", buffer.ph);
    AddText(object, "reason", buffer.why);
  }
  AddObjectList(result, "left_out", leftOut);
  return ObjectText(result);
}
