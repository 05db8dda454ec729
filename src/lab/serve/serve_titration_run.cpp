#include "lab/serve/serve_titration_run.h"

#include "lab/analysis/titration_json.h"
#include "lab/common/json_fields.h"

namespace {

JsonFields PointObject(std::size_t n, const RecordedPoint& point) {
  JsonFields object;
  AddInteger(object, "n", n);
  AddNumber(object, "volume_ml", point.volumeMl);
  AddNumber(object, "ph", point.ph);
  AddNumber(object, "mv", point.mv);
  AddNumber(object, "temp_c", point.temperatureC);
  return object;
}

}  // namespace

std::string TitrationRunJson(const TitrationRun& run) {
  JsonFields object;
  std::vector<JsonFields> points;
  for (std::size_t i = 0; i < run.points.size(); ++i) {
    points.push_back(PointObject(i + 1, run.points[i]));
  }
  AddObjectList(object, "points", points);
  AddBoolean(object, "busy", run.busy);
  AddOptionalReason(object, "problem", run.problem);
  AddObjectText(object, "analysis", run.analysisJson);
  return ObjectText(object);
}

std::string PointJson(std::size_t n, const RecordedPoint& point) {
  return ObjectText(PointObject(n, point));
}

std::optional<std::string> TitrationAnalysisJson(
    const std::vector<RecordedPoint>& points,
    const TitrationConditions& conditions,
    const std::optional<std::string>& record) {
  if (points.size() < 2) return std::nullopt;
  std::vector<TitrationPoint> curve;
  for (const RecordedPoint& point : points) {
    curve.push_back({point.volumeMl, point.ph});
  }
  JsonFields analysis;
  AddOptionalText(analysis, "record", record);
  AddInteger(analysis, "points", curve.size());
  AddTitrationEvaluation(analysis, EvaluateTitration(curve, conditions),
                         conditions);
  return ObjectText(analysis);
}
