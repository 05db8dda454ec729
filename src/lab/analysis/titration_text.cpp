#include "lab/analysis/titration_text.h"

#include <fmt/format.h>

namespace {

std::string Figure(const Estimate& estimate, std::string_view plusMinus,
                   int fallbackDecimals) {
  return WithUncertainty(estimate.value, estimate.uncertainty, fallbackDecimals,
                         plusMinus);
}

// A base's pKa values are its conjugate acid's (NH4+ for ammonia).
std::string_view PKaName(Analyte analyte) {
  return analyte == Analyte::Acid ? "pKa" : "pKa of the conjugate acid";
}

std::string FitLine(const CurveFit& fit, Analyte analyte,
                    std::string_view plusMinus) {
  std::string line =
      fit.strong
          ? fmt::format(
                "fit of the whole curve (standard errors of the fit): a "
                "strong {}",
                AnalyteWord(analyte))
          : fmt::format(
                "fit of the whole curve (standard errors of the fit): a weak "
                "{} of {} proton{}",
                AnalyteWord(analyte), fit.pKas.size(),
                fit.pKas.size() == 1 ? "" : "s");
  for (std::size_t k = 0; k < fit.pKas.size(); ++k) {
    line += fmt::format(", {}{} {}", PKaName(analyte),
                        fit.pKas.size() == 1 ? "" : std::to_string(k + 1),
                        Figure(fit.pKas[k], plusMinus, 2));
  }
  line += fmt::format(", concentration {} mol/L, residual {:.3f} pH RMS",
                      Figure(fit.concentrationMolar, plusMinus, 4),
                      fit.residualRmsPh);
  if (fit.extrapolated) {
    line +=
        "; the record ends before the end point, so the concentration is "
        "extrapolated beyond the points";
  }
  return line;
}

std::string EquivalenceLine(const TitrationEvaluation& evaluation,
                            std::size_t i, std::string_view plusMinus) {
  const FoundEquivalence& point = evaluation.equivalences[i];
  std::string line = fmt::format(
      "equivalence point{}: {} mL at pH {:.2f} (peak of |dpH/dV|, {:.3g} "
      "pH/mL, a jump of {:.2f} pH)",
      evaluation.equivalences.size() > 1 ? " " + std::to_string(i + 1) : "",
      Figure({point.volumeMl, point.uncertaintyMl}, plusMinus, 2), point.ph,
      point.peakSlope, point.risePh);
  if (point.protons) {
    line += fmt::format("; {} proton{} per molecule up to here, by the fit",
                        *point.protons, *point.protons == 1 ? "" : "s");
    if (i == 0 && *point.protons > 1) {
      line += ": the end points before it are too close to be seen apart";
    }
  }
  return line;
}

std::string ConcentrationLine(const TitrationEvaluation& evaluation,
                              const ConcentrationEstimate& concentration,
                              const TitrationConditions& conditions,
                              std::string_view plusMinus) {
  const std::string protons =
      concentration.protonsFromFit
          ? fmt::format("{} proton{} per molecule to it, by the fit",
                        concentration.protons,
                        concentration.protons == 1 ? "" : "s")
          : std::string(
                "taken as 1 proton per molecule to it, which no fit "
                "confirms");
  return fmt::format(
      "concentration of the {}: {} mol/L (first equivalence point, {}, "
      "{:g} mol/L titrant, {:g} mL sample)",
      AnalyteWord(evaluation.analyte),
      Figure(concentration.molar, plusMinus, 4), protons,
      *conditions.titrantMolar, *conditions.sampleMl);
}

}  // namespace

std::vector<std::string> TitrationResultLines(
    const TitrationEvaluation& evaluation,
    const TitrationConditions& conditions, std::size_t pointCount,
    std::string_view plusMinus) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("points: {}", pointCount));
  const bool found = !evaluation.equivalences.empty();
  if (!found) {
    lines.push_back(
        pointCount < 4
            ? std::string("equivalence point: none found (fewer than 4 "
                          "points)")
            : fmt::format("equivalence point: none found (no peak of "
                          "|dpH/dV| reaches {:g} pH/mL above the curve "
                          "around it with a jump of the pH well beyond the "
                          "readings' scatter)",
                          conditions.thresholdPhPerMl));
  }
  for (std::size_t i = 0; i < evaluation.equivalences.size(); ++i) {
    lines.push_back(EquivalenceLine(evaluation, i, plusMinus));
  }
  if (evaluation.gran.value) {
    lines.push_back(
        fmt::format("Gran estimate of the first: {} mL (Gran function of a {})",
                    Figure(evaluation.gran.value->volumeMl, plusMinus, 2),
                    evaluation.gran.value->function));
  } else if (found) {
    lines.push_back("Gran estimate: none (" + evaluation.gran.reason + ")");
  }
  const std::string_view pKaName = PKaName(evaluation.analyte);
  if (evaluation.pKa.value) {
    lines.push_back(fmt::format(
        "{} (pH at half the first equivalence volume{}): {}", pKaName,
        conditions.titrantMolar && conditions.sampleMl
            ? ", the free ions taken out of the buffer's ratio"
            : "",
        Figure(*evaluation.pKa.value, plusMinus, 2)));
  } else if (found) {
    lines.push_back(
        fmt::format("{}: none ({})", pKaName, evaluation.pKa.reason));
  }
  if (evaluation.concentration.value) {
    lines.push_back(ConcentrationLine(
        evaluation, *evaluation.concentration.value, conditions, plusMinus));
  } else if (found) {
    lines.push_back("concentration: none (" + evaluation.concentration.reason +
                    ")");
  }
  if (evaluation.fit.value) {
    lines.push_back(
        FitLine(*evaluation.fit.value, evaluation.analyte, plusMinus));
  } else if (found || conditions.titrantMolar || conditions.sampleMl) {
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
