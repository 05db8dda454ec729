#include "lab/serve/serve_electrode_run.h"

#include <fmt/format.h>

#include <algorithm>

#include "lab/common/json_fields.h"
#include "lab/electrode/electrode_result.h"

namespace {

std::string BufferName(double nominalPh) {
  return fmt::format("{:.2f}", nominalPh);
}

}  // namespace

std::string ElectrodeRunJson(const ElectrodeRun& run, bool goesOn) {
  JsonFields object;
  std::vector<JsonFields> buffers;
  const ElectrodeSetUp& setUp = run.setUp;
  const std::vector<MeasuredBuffer>& measured = run.measured;
  for (const MeasuredBuffer& buffer : measured) {
    JsonFields& entry = buffers.emplace_back();
    AddText(entry, "name", BufferName(buffer.nominalPh));
    AddText(entry, "state", "done");
    AddNumber(entry, "ph", buffer.reading.ph);
    AddNumber(entry, "mv", buffer.reading.mv);
    AddNumber(entry, "temp_c", buffer.reading.temperatureC);
  }
  const std::size_t named = setUp.buffers.nominal.size();
  const std::size_t left =
      setUp.recogniseBuffers ? 1 : named - std::min(named, measured.size());
  for (std::size_t i = 0; i < left && goesOn; ++i) {
    JsonFields& entry = buffers.emplace_back();
    AddText(entry, "name",
            setUp.recogniseBuffers
                ? std::string("?")
                : BufferName(setUp.buffers.nominal[measured.size() + i]));
    AddText(entry, "state", i == 0 ? "next" : "waiting");
    AddNull(entry, "ph");
    AddNull(entry, "mv");
    AddNull(entry, "temp_c");
  }
  AddObjectList(object, "buffers", buffers);
  AddBoolean(object, "busy", run.busy);
  AddOptionalReason(object, "problem", run.problem);
  AddObjectText(object, "result", run.resultJson);
  return ObjectText(object);
}

ElectrodeProgress ElectrodeProgressAfter(
    const ElectrodeSetUp& setUp, const std::vector<MeasuredBuffer>& measured) {
  ElectrodeProgress progress;
  progress.finished = !setUp.recogniseBuffers &&
                      measured.size() >= setUp.buffers.nominal.size();
  if (progress.finished || (setUp.recogniseBuffers && measured.size() >= 2)) {
    std::vector<BufferReading> readings;
    std::vector<BufferDetail> details;
    for (const MeasuredBuffer& buffer : measured) {
      readings.push_back(buffer.reading);
      details.push_back({buffer.nominalPh, details.size() + 1});
    }
    progress.resultJson = ElectrodeResultJson(
        CheckElectrode(readings), setUp.buffers, readings, details, {});
  }
  return progress;
}
