#include "lab/analysis/titration_text.h"

#include <fmt/format.h>

#include <cmath>

namespace {

// An uncertainty alone, to two significant digits.
std::string Uncertainty(double uncertainty) {
  const int decimals = DecimalsFor(uncertainty);
  return decimals < 0 ? std::string("0")
                      : fmt::format("{:.{}f}", uncertainty, decimals);
}

// A value to the decimal place of an uncertainty's two significant digits.
std::string ValueFor(double value, double uncertainty) {
  const int decimals = std::max(DecimalsFor(uncertainty), 0);
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;
  return fmt::format("{:.{}f}", rounded == 0 ? 0.0 : rounded, decimals);
}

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
  if (fit.concentrationCombinedMolar > 0) {
    line += fmt::format(
        ", concentration {} mol/L with the burette's, titrant's and "
        "sample's uncertainties (the fit's standard error alone {} mol/L)",
        Figure({fit.concentrationMolar.value, fit.concentrationCombinedMolar},
               plusMinus, 4),
        Uncertainty(fit.concentrationMolar.uncertainty));
  } else {
    line += fmt::format(", concentration {} mol/L",
                        Figure(fit.concentrationMolar, plusMinus, 4));
  }
  line += fmt::format(", residual {:.3f} pH RMS", fit.residualRmsPh);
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
  const ConcentrationBudget& budget = concentration.budget;
  return fmt::format(
      "concentration of the {}: {} mol/L (combined standard uncertainty; "
      "expanded, k = {:g}: {} mol/L; largest source: the {}; first "
      "equivalence point, {}, {:g} mol/L titrant, {:g} mL sample)",
      AnalyteWord(evaluation.analyte),
      Figure({budget.valueMolar, budget.combinedMolar}, plusMinus, 4),
      budget.coverageFactor,
      Figure({budget.valueMolar, budget.expandedMolar}, plusMinus, 4),
      budget.contributions[budget.largest].source, protons,
      *conditions.titrantMolar, *conditions.sampleMl);
}

// One line per source: its standard uncertainty, its share of the
// concentration's and how it was taken; then how they combine.
void AddBudgetLines(const ConcentrationBudget& budget,
                    std::vector<std::string>& lines) {
  for (const BudgetContribution& source : budget.contributions) {
    lines.push_back(fmt::format(
        "budget, {}: u = {} {}, share of the concentration {} mol/L ({})",
        source.source, Uncertainty(source.standardUncertainty), source.unit,
        Uncertainty(source.contributionMolar), source.how));
  }
  lines.push_back(fmt::format(
      "budget, combined: {} mol/L (the shares |dc/dx| u(x) in quadrature), "
      "expanded {} mol/L (k = {:g})",
      Uncertainty(budget.combinedMolar), Uncertainty(budget.expandedMolar),
      budget.coverageFactor));
}

std::string ComparisonLine(const Comparison& comparison,
                           const ConcentrationBudget& budget) {
  return fmt::format(
      "comparison with the expected {:g} mol/L: |c - C| / u(c) = {:.2f} "
      "(|{} - {:g}| / {}), {}",
      comparison.expectedMolar, comparison.normalisedDeviation,
      ValueFor(budget.valueMolar, budget.combinedMolar),
      comparison.expectedMolar, Uncertainty(budget.combinedMolar),
      comparison.agrees ? "the result agrees (at most 2)"
                        : "the result does not agree (more than 2)");
}

std::string TangentsLine(const TitrationEvaluation& evaluation) {
  const ParallelTangents& tangents = *evaluation.tangents.value;
  return fmt::format(
      "parallel tangents at the first: {:.2f} mL at pH {:.2f} (the middle "
      "line between two tangents of {:.2f} pH/mL, touching the curve "
      "between {:.2f} and {:.2f} mL and between {:.2f} and {:.2f} mL, "
      "crosses the curve there)",
      tangents.volumeMl, tangents.ph, tangents.slopePhPerMl,
      tangents.beforeFromMl, tangents.beforeToMl, tangents.afterFromMl,
      tangents.afterToMl);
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
    lines.push_back("Gran estimate: none (" + evaluation.gran.reason.text +
                    ")");
  }
  if (evaluation.tangents.value) {
    lines.push_back(TangentsLine(evaluation));
  } else if (found) {
    lines.push_back("parallel tangents: none (" +
                    evaluation.tangents.reason.text + ")");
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
        fmt::format("{}: none ({})", pKaName, evaluation.pKa.reason.text));
  }
  if (evaluation.concentration.value) {
    const ConcentrationEstimate& concentration =
        *evaluation.concentration.value;
    lines.push_back(
        ConcentrationLine(evaluation, concentration, conditions, plusMinus));
    AddBudgetLines(concentration.budget, lines);
    if (concentration.comparison) {
      lines.push_back(
          ComparisonLine(*concentration.comparison, concentration.budget));
    }
  } else if (found) {
    lines.push_back("concentration: none (" +
                    evaluation.concentration.reason.text + ")");
  }
  if (evaluation.fit.value) {
    lines.push_back(
        FitLine(*evaluation.fit.value, evaluation.analyte, plusMinus));
  } else if (found || conditions.titrantMolar || conditions.sampleMl) {
    lines.push_back("fit of the whole curve: none (" +
                    evaluation.fit.reason.text + ")");
  }
  if (evaluation.noisePh > 0) {
    lines.push_back(fmt::format(
        "scatter of the readings: {:.3f} pH (from each point's distance to "
        "its neighbours' line)",
        evaluation.noisePh));
  }
  return lines;
}

std::vector<std::string> MonteCarloLines(const MonteCarloResult& result,
                                         const TitrationEvaluation& evaluation,
                                         std::string_view plusMinus) {
  std::vector<std::string> lines;
  const std::size_t found = result.concentrations.size();
  if (found < 2 || !evaluation.concentration.value) {
    lines.push_back(fmt::format(
        "Monte Carlo: none (no concentration in {} of the {} draws)",
        result.failed, result.draws));
    return lines;
  }
  const double sd = result.standardDeviationMolar;
  const int decimals = std::max(DecimalsFor(sd), 0);
  lines.push_back(fmt::format(
      "Monte Carlo, {} draws of the readings' scatter, the burette, the "
      "titrant and the sample, each analysed again: {} mol/L (mean and "
      "standard deviation), 95 % of the draws between {:.{}f} and {:.{}f} "
      "mol/L{}",
      result.draws, Figure({result.meanMolar, sd}, plusMinus, 4),
      result.lowMolar, decimals, result.highMolar, decimals,
      result.failed > 0
          ? fmt::format(" ({} draws without an end point left out)",
                        result.failed)
          : std::string()));
  // A standard deviation of n draws is itself uncertain by about
  // 1 / sqrt(2 (n - 1)) of it.
  const double budget = evaluation.concentration.value->budget.combinedMolar;
  const double spread = sd / std::sqrt(2.0 * static_cast<double>(found - 1));
  const bool agrees = std::fabs(sd - budget) <= 2 * spread;
  // Where they differ, the likely cause: the draws move the readings, not
  // how well the points' spacing places the peak, which the budget's end
  // point counts; a larger spread says the budget's end point falls short.
  const char* const cause =
      agrees ? ""
      : sd < budget
          ? ": the budget's end point also counts how well the points' "
            "spacing places the peak, which the draws of the readings do not "
            "move"
          : ": the budget's end point falls short of what the readings' "
            "scatter does to it";
  lines.push_back(fmt::format(
      "Monte Carlo against the budget: standard deviation {} against the "
      "combined {} mol/L, {} twice the spread's own uncertainty ({} mol/L){}",
      Uncertainty(sd), Uncertainty(budget),
      agrees        ? "the same within"
      : sd < budget ? "smaller by more than"
                    : "larger by more than",
      Uncertainty(spread), cause));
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
