// The fit of a whole titration curve to the chemistry (GSL's nonlinear least
// squares): the parameters are the analyte's concentration and the acid's
// pKa values; the titrant and the sample's volume are known. Each model (a
// strong acid, one, two or three protons) is fitted and the one with the
// best Bayesian information criterion kept, so that an extra pKa is taken
// only when the curve shows it.

#include <algorithm>
#include <cmath>
#include <vector>

#include "chemistry/acid_base.h"
#include "lab/analysis/titration_evaluation.h"

#ifdef PHM210_LAB_FIT
#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>
#endif

#ifdef PHM210_LAB_FIT
namespace {

struct Model {
  const std::vector<TitrationPoint>* points;
  double titrantMolar;
  double sampleMl;
  std::size_t protons;  // 0: a strong acid
};

// The parameters: log10 of the concentration (which keeps it positive),
// then the pKa values.
double ModelPh(const Model& model, const gsl_vector* x, double volumeMl) {
  AcidSample acid{std::pow(10.0, gsl_vector_get(x, 0)), model.sampleMl, {}};
  for (std::size_t k = 0; k < model.protons; ++k) {
    acid.pKas.push_back(gsl_vector_get(x, k + 1));
  }
  return TitrationPh(acid, model.titrantMolar, volumeMl);
}

int Residuals(const gsl_vector* x, void* data, gsl_vector* residuals) {
  const Model& model = *static_cast<const Model*>(data);
  for (std::size_t i = 0; i < model.points->size(); ++i) {
    const TitrationPoint& point = (*model.points)[i];
    gsl_vector_set(residuals, i, ModelPh(model, x, point.volumeMl) - point.ph);
  }
  return GSL_SUCCESS;
}

// How far beyond the measured pH a pKa still shows in the curve.
constexpr double kReachPh = 1;

constexpr double kClearlyBetter = 10;

struct Candidate {
  CurveFit fit;
  double criterion;  // Bayesian information criterion: lower is better
};

// Starting values, with the first end point found taken as that of
// `merged` protons (a diprotic acid whose pKa values are close shows only
// its second): the concentration it gives, the pKa values of those protons
// spread over the way to it, each later one half-way between the end
// points, and the ones beyond the last point a little above the curve's
// end. Each way of reading the end points is a start of its own, and the
// fit keeps the best.
std::vector<double> StartingValues(
    const std::vector<TitrationPoint>& points,
    const std::vector<FoundEquivalence>& equivalences, const Model& model,
    std::size_t merged) {
  const double lastMl = points.back().volumeMl;
  const double firstMl =
      equivalences.empty() ? lastMl / 2 : equivalences.front().volumeMl;
  std::vector<double> start{
      std::log10(model.titrantMolar * firstMl /
                 (static_cast<double>(merged) * model.sampleMl))};
  double highest = points.front().ph;
  for (const TitrationPoint& point : points)
    highest = std::max(highest, point.ph);
  for (std::size_t k = 0; k < model.protons; ++k) {
    if (k < merged) {
      const double share =
          (static_cast<double>(k) + 0.5) / static_cast<double>(merged);
      start.push_back(InterpolatedPh(points, share * firstMl).value_or(7));
    } else if (k - merged + 1 < equivalences.size()) {
      const std::size_t at = k - merged + 1;
      const double middle =
          (equivalences[at - 1].volumeMl + equivalences[at].volumeMl) / 2;
      start.push_back(InterpolatedPh(points, middle).value_or(7));
    } else {
      start.push_back(highest + 0.5 * static_cast<double>(k + 1 - merged));
    }
  }
  return start;
}

std::optional<Candidate> FitFrom(const std::vector<TitrationPoint>& points,
                                 const std::vector<double>& start,
                                 Model model) {
  const std::size_t n = points.size();
  const std::size_t p = model.protons + 1;

  gsl_multifit_nlinear_parameters parameters =
      gsl_multifit_nlinear_default_parameters();
  gsl_multifit_nlinear_fdf function{};
  function.f = Residuals;
  function.df = nullptr;  // finite differences
  function.fvv = nullptr;
  function.n = n;
  function.p = p;
  function.params = &model;
  gsl_multifit_nlinear_workspace* workspace =
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p);
  gsl_vector* x = gsl_vector_alloc(p);
  gsl_matrix* covariance = gsl_matrix_alloc(p, p);
  for (std::size_t k = 0; k < p; ++k) gsl_vector_set(x, k, start[k]);

  std::optional<Candidate> result;
  int info = 0;
  if (gsl_multifit_nlinear_init(x, &function, workspace) == GSL_SUCCESS &&
      gsl_multifit_nlinear_driver(200, 1e-10, 1e-10, 1e-10, nullptr, nullptr,
                                  &info, workspace) == GSL_SUCCESS) {
    const gsl_vector* found = gsl_multifit_nlinear_position(workspace);
    const gsl_vector* residuals = gsl_multifit_nlinear_residual(workspace);
    double squares = 0;
    gsl_blas_ddot(residuals, residuals, &squares);
    gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(workspace), 0.0,
                               covariance);
    // The covariance scaled by the residuals' own variance.
    const double variance = squares / static_cast<double>(n - p);
    Candidate candidate;
    candidate.fit.strong = model.protons == 0;
    const double logMolar = gsl_vector_get(found, 0);
    const double molar = std::pow(10.0, logMolar);
    candidate.fit.concentrationMolar = {
        molar, molar * std::log(10.0) *
                   std::sqrt(variance * gsl_matrix_get(covariance, 0, 0))};
    // A pKa well below the curve's lowest pH is a strong acid's, and one
    // well above its highest a proton the titration never reached: the
    // model with fewer pKa values says the same with less.
    const auto [lowestPoint, highestPoint] = std::minmax_element(
        points.begin(), points.end(),
        [](const TitrationPoint& a, const TitrationPoint& b) {
          return a.ph < b.ph;
        });
    const double lowest = lowestPoint->ph;
    const double highest = highestPoint->ph;
    bool usable = std::isfinite(molar);
    for (std::size_t k = 1; k < p; ++k) {
      const Estimate pKa{
          gsl_vector_get(found, k),
          std::sqrt(variance * gsl_matrix_get(covariance, k, k))};
      usable = usable && std::isfinite(pKa.value) &&
               std::isfinite(pKa.uncertainty) &&
               pKa.value > lowest - kReachPh && pKa.value < highest + kReachPh;
      candidate.fit.pKas.push_back(pKa);
    }
    candidate.fit.residualRmsPh = std::sqrt(squares / static_cast<double>(n));
    candidate.fit.iterations = gsl_multifit_nlinear_niter(workspace);
    // A perfect fit has no logarithm: the smallest residual a reading can
    // have stands in for it.
    const double perPoint = std::max(squares / static_cast<double>(n), 1e-20);
    candidate.criterion =
        static_cast<double>(n) * std::log(perPoint) +
        static_cast<double>(p) * std::log(static_cast<double>(n));
    usable =
        usable && std::isfinite(candidate.fit.concentrationMolar.uncertainty);
    if (usable) {
      std::sort(candidate.fit.pKas.begin(), candidate.fit.pKas.end(),
                [](const Estimate& a, const Estimate& b) {
                  return a.value < b.value;
                });
      result = candidate;
    }
  }
  gsl_matrix_free(covariance);
  gsl_vector_free(x);
  gsl_multifit_nlinear_free(workspace);
  return result;
}

std::optional<Candidate> FitModel(
    const std::vector<TitrationPoint>& points,
    const std::vector<FoundEquivalence>& equivalences, Model model) {
  if (points.size() < model.protons + 3) return std::nullopt;
  std::optional<Candidate> best;
  for (std::size_t merged = 1;
       merged <= std::max<std::size_t>(1, model.protons); ++merged) {
    std::optional<Candidate> candidate = FitFrom(
        points, StartingValues(points, equivalences, model, merged), model);
    if (candidate && (!best || candidate->criterion < best->criterion)) {
      best = std::move(candidate);
    }
  }
  return best;
}

}  // namespace
#endif

Reasoned<CurveFit> FitTitrationCurve(
    const std::vector<TitrationPoint>& points,
    const std::vector<FoundEquivalence>& equivalences, double titrantMolar,
    double sampleMl) {
  Reasoned<CurveFit> fit;
#ifdef PHM210_LAB_FIT
  if (points.size() < 4) {
    fit.reason = MakeReason("fewer-points", "fewer than 4 points",
                            {{"least_points", 4.0}});
    return fit;
  }
  // GSL's default handler ends the process on an error; here an error is a
  // model that does not fit.
  gsl_set_error_handler_off();
  std::optional<Candidate> best;
  for (std::size_t protons = 0; protons <= 3; ++protons) {
    const std::optional<Candidate> candidate = FitModel(
        points, equivalences, {&points, titrantMolar, sampleMl, protons});
    // Models are tried from the simplest; a further proton must improve the
    // criterion clearly (by 10, very strong evidence), since two protons
    // whose pKa values lie log10(4) apart draw the same curve as one
    // proton at twice the concentration, and noise alone then tips the
    // balance either way.
    if (candidate &&
        (!best || candidate->criterion + kClearlyBetter < best->criterion)) {
      best = candidate;
    }
  }
  if (!best) {
    fit.reason =
        MakeReason("fit-no-convergence",
                   "the fit did not converge for any model (a strong acid, or "
                   "one to three protons)");
    return fit;
  }
  fit.value = best->fit;
#else
  (void)points;
  (void)equivalences;
  (void)titrantMolar;
  (void)sampleMl;
  fit.reason = MakeReason("fit-unavailable",
                          "this build has no curve fit (GSL was missing)");
#endif
  return fit;
}
