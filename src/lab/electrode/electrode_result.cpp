#include "lab/electrode/electrode_result.h"

#include <cmath>

#include "lab/common/json_fields.h"
#include "lab/common/value_text.h"

double Rounded(double value, double perUnit) {
  return std::round(value * perUnit) / perUnit;
}

std::string SetName(const BufferChoice& choice) {
  return choice.set ? std::string(BufferSetName(*choice.set)) : "custom";
}

std::string MissingName(const MissingBuffer& buffer) {
  return buffer.ph ? "pH " + ShortestText(*buffer.ph)
                   : "buffer " + std::to_string(buffer.position);
}

bool FiguresHold(const ElectrodeHealth& health) {
  return health.verdict != ElectrodeVerdict::WrongOrder &&
         health.verdict != ElectrodeVerdict::CheckBuffers;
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
  const bool figures = FiguresHold(health);
  // A figure that does not hold is null, never a number to copy.
  const auto shownIf = [&](double value) {
    return figures ? std::optional(value) : std::nullopt;
  };
  std::vector<JsonFields> buffers;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    JsonFields& object = buffers.emplace_back();
    AddNumber(object, "ph", details[i].nominalPh);
    AddNumber(object, "ph_at_temp", Rounded(readings[i].ph, 1000));
    AddNumber(object, "mv", readings[i].mv);
    AddNumber(object, "temp_c", readings[i].temperatureC);
    AddNumber(object, "response_s", Rounded(readings[i].responseSeconds, 10));
  }
  JsonFields result;
  AddText(result, "buffer_set", SetName(choice));
  AddNumber(result, "slope_mv_per_ph", shownIf(shown.slope));
  AddNumber(result, "slope_percent", shownIf(shown.percent));
  AddNumber(result, "offset_mv", shownIf(shown.offset));
  AddNumber(result, "zero_point_ph",
            health.zeroPointPh && figures
                ? std::optional(Rounded(*health.zeroPointPh, 100))
                : std::nullopt);
  AddNumber(result, "temperature_c", shown.temperature);
  AddNumber(result, "slowest_response_s",
            Rounded(health.slowestResponseSeconds, 10));
  AddBoolean(result, "slow_response", health.slowResponse);
  AddText(result, "verdict", VerdictWord(health.verdict));
  std::vector<JsonFields> inQuestion;
  for (const std::size_t index : health.buffersInQuestion) {
    AddNumber(inQuestion.emplace_back(), "ph", details[index].nominalPh);
  }
  AddObjectList(result, "buffers_in_question", inQuestion);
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
    AddInteger(object, "position", buffer.position);
    AddText(object, "reason", buffer.why);
  }
  AddObjectList(result, "left_out", leftOut);
  return ObjectText(result);
}
