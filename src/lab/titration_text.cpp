#include "lab/titration_text.h"

#include <fmt/format.h>

namespace {

std::string Figure(const Estimate& estimate, std::string_view plusMinus,
                   int fallbackDecimals) {
  return WithUncertainty(estimate.value, estimate.uncertainty, fallbackDecimals,
                         plusMinus);
}

std::string FitLine(const CurveFit& fit, std::string_view plusMinus) {
  std::string line =
      fit.strongAcid ? std::string(
                           "fit of the whole curve (standard errors of the "
                           "fit): a strong acid")
                     : fmt::format(
                           "fit of the whole curve (standard errors of the "
                           "fit): a weak acid of {} proton{}",
                           fit.pKas.size(), fit.pKas.size() == 1 ? "" : "s");
  for (std::size_t k = 0; k < fit.pKas.size(); ++k) {
    line += fmt::format(", pKa{} {}",
                        fit.pKas.size() == 1 ? "" : std::to_string(k + 1),
                        Figure(fit.pKas[k], plusMinus, 2));
  }
  return line + fmt::format(", concentration {} mol/L, residual {:.3f} pH RMS",
                            Figure(fit.concentrationMolar, plusMinus, 4),
                            fit.residualRmsPh);
}

}  // namespace

std::vector<std::string> TitrationResultLines(
    const TitrationEvaluation& evaluation,
    const TitrationConditions& conditions, std::size_t pointCount,
    std::string_view plusMinus) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("points: {}", pointCount));
  if (evaluation.equivalences.empty()) {
    lines.push_back(
        pointCount < 4
            ? std::string("equivalence point: none found (fewer than 4 "
                          "points)")
            : fmt::format("equivalence point: none found (no peak of dpH/dV "
                          "reaches {:g} pH/mL above the curve around it)",
                          conditions.thresholdPhPerMl));
  }
  for (std::size_t i = 0; i < evaluation.equivalences.size(); ++i) {
    const FoundEquivalence& point = evaluation.equivalences[i];
    lines.push_back(fmt::format(
        "equivalence point{}: {} mL at pH {:.2f} (peak of dpH/dV, {:.3g} "
        "pH/mL)",
        evaluation.equivalences.size() > 1 ? " " + std::to_string(i + 1) : "",
        Figure({point.volumeMl, point.uncertaintyMl}, plusMinus, 2), point.ph,
        point.peakSlope));
  }
  if (evaluation.granEquivalenceMl.value) {
    lines.push_back(
        fmt::format("Gran estimate of the first: {} mL",
                    Figure(*evaluation.granEquivalenceMl.value, plusMinus, 2)));
  } else if (!evaluation.equivalences.empty()) {
    lines.push_back("Gran estimate: none (" +
                    evaluation.granEquivalenceMl.reason + ")");
  }
  if (evaluation.pKa.value) {
    lines.push_back(
        fmt::format("pKa (pH at half the first equivalence "
                    "volume): {}",
                    Figure(*evaluation.pKa.value, plusMinus, 2)));
  } else if (!evaluation.equivalences.empty()) {
    lines.push_back("pKa: none (" + evaluation.pKa.reason + ")");
  }
  if (evaluation.concentrationMolar.value) {
    lines.push_back(fmt::format(
        "concentration of the acid: {} mol/L (first equivalence point, "
        "{:g} mol/L titrant, {:g} mL sample)",
        Figure(*evaluation.concentrationMolar.value, plusMinus, 4),
        *conditions.titrantMolar, *conditions.sampleMl));
  } else if (!evaluation.equivalences.empty()) {
    lines.push_back("concentration: none (" +
                    evaluation.concentrationMolar.reason + ")");
  }
  if (evaluation.fit.value) {
    lines.push_back(FitLine(*evaluation.fit.value, plusMinus));
  } else if (!evaluation.equivalences.empty() || conditions.titrantMolar ||
             conditions.sampleMl) {
    lines.push_back("fit of the whole curve: none (" + evaluation.fit.reason +
                    ")");
  }
  if (evaluation.noisePh > 0) {
    lines.push_back(fmt::format(
        "scatter of the readings: {:.3f} pH (from each point's distance to "
        "its neighbours' line)",
        evaluation.noisePh));
  }
  return lines;
}

std::vector<std::string> AdjustmentLines(
    const std::vector<TitrationAdjustment>& adjustments) {
  std::vector<std::string> lines;
  for (const TitrationAdjustment& adjustment : adjustments) {
    lines.push_back("adjusted: " + adjustment.text);
  }
  return lines;
}
