#include "lab/analysis/titration_gran.h"

#include <cmath>
#include <string>

namespace {

std::string FunctionName(GranKind kind, Analyte analyte, bool corrected) {
  const bool acid = analyte == Analyte::Acid;
  const std::string free = acid ? "[H+]" : "[OH-]";
  if (kind == GranKind::Strong) {
    return std::string(acid ? "strong acid" : "strong base") + ": (Vs + V)" +
           free + " against V";
  }
  const std::string what = acid ? "weak acid" : "weak base";
  if (!corrected) return what + ": V" + free + " against V";
  return what + ": V'" + free + " against V', V' = V + " + free +
         "(Vs + V)/c of the titrant";
}

}  // namespace

Reasoned<GranEstimate> GranEquivalence(
    const std::vector<TitrationPoint>& points, const FoundEquivalence& first,
    GranKind kind, Analyte analyte, const TitrationConditions& conditions) {
  Reasoned<GranEstimate> gran;
  const std::optional<double> sampleMl = conditions.sampleMl;
  const std::optional<double> titrantMolar = conditions.titrantMolar;
  if (kind == GranKind::Strong && !sampleMl) {
    const std::string sample = analyte == Analyte::Acid ? "acid" : "base";
    gran.reason = MakeReason("gran-needs-sample",
                             "the Gran function of a strong " + sample +
                                 " needs the sample's volume (--sample)",
                             {{"analyte", sample}});
    return gran;
  }
  const bool corrected = kind == GranKind::Weak && sampleMl && titrantMolar;
  // Near the start a weak sample's buffer is not yet formed, and near the
  // end point the readings lag: the middle of the way is the straightest.
  const double fromShare = kind == GranKind::Weak ? 0.4 : 0.3;
  const double from = fromShare * first.volumeMl;
  const double to = 0.9 * first.volumeMl;
  std::vector<double> abscissae, values;
  for (const TitrationPoint& point : points) {
    if (point.volumeMl < from || point.volumeMl > to) continue;
    // The mirrored pH makes this [H+] of an acid and [OH-] of a base; in
    // mol/L times mL, which keeps the line's figures near 1.
    const double free = std::pow(10.0, -point.ph);
    double abscissa = point.volumeMl;
    if (corrected) {
      abscissa += free * (*sampleMl + point.volumeMl) / *titrantMolar;
    }
    abscissae.push_back(abscissa);
    values.push_back(kind == GranKind::Weak
                         ? abscissa * free
                         : (*sampleMl + point.volumeMl) * free);
  }
  if (abscissae.size() < 3) {
    const int fromPercent = static_cast<int>(fromShare * 100);
    gran.reason = MakeReason(
        "gran-few-points",
        "fewer than 3 points between " + std::to_string(fromPercent) +
            " and 90 % of the first end point's volume",
        {{"least_points", 3.0},
         {"from_percent", static_cast<double>(fromPercent)},
         {"to_percent", 90.0}});
    return gran;
  }
  const std::optional<Line> line = FitLine(abscissae, values);
  if (!line || !(line->slope < 0)) {
    gran.reason =
        MakeReason("gran-not-falling",
                   "the Gran function does not fall towards the end point");
    return gran;
  }
  const std::optional<LineValue> zero = LineZero(*line);
  if (!zero) {
    gran.reason =
        MakeReason("gran-no-zero", "the Gran line does not meet zero");
    return gran;
  }
  gran.value = GranEstimate{{zero->value, zero->uncertainty},
                            FunctionName(kind, analyte, corrected)};
  return gran;
}
