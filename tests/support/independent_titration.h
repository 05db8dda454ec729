#pragma once
// A titration worked out apart from the companion's own chemistry, so that
// the tests of its analysis do not only recover what its own model put in:
// the charge balance written with dissociation constants (not pKa sums),
// solved by bisection on log10 [H+] (not Newton's steps), for an acid
// titrated with a strong base or a base titrated with a strong acid. And
// the records a class brings: the spacing students use, the meter's noise
// and its 0.01 pH display.

#include <string>
#include <vector>

struct IndependentSample {
  bool base = false;  // a base titrated with a strong acid
  // Of the acid, or of the base's conjugate acid (NH4+ for ammonia),
  // rising; empty: a strong acid or a strong base (one per molecule).
  std::vector<double> pKas;
  double molar = 0.1;    // the sample's concentration
  double sampleMl = 25;  // its volume
  double titrantMolar = 0.1;
};

// The pH after `titrantMl` of titrant, at 25 degC (Kw = 1e-14).
double IndependentPh(const IndependentSample& sample, double titrantMl);

// The volume of titrant to the last proton's end point (all of them).
double TotalEquivalenceMl(const IndependentSample& sample);

struct RecordedRow {
  double volumeMl;
  double ph;
};

// The volumes a student takes: every `far` mL, and every `near` mL within
// `window` mL of each of the sample's end points, up to `lastMl`.
std::vector<double> StudentVolumes(const IndependentSample& sample,
                                   double lastMl, double far = 1,
                                   double near = 0.2, double window = 2);

// The readings at the volumes: the model's pH with normal noise of
// `noisePh` (seeded) shown to 0.01 pH as the meter does.
std::vector<RecordedRow> NoisyRecord(const IndependentSample& sample,
                                     const std::vector<double>& volumes,
                                     double noisePh, unsigned seed);

// The record as titrate writes it (its column line and opening comments),
// volumes to 0.01 mL and pH to 0.01.
std::string TitrateCsv(const std::vector<RecordedRow>& rows);
