#pragma once
// The chemistry behind the simulated meter's readings: the pH of an acid as
// base is added, and the potential an electrode gives in a solution.

#include <optional>
#include <vector>

struct Titration {
  double acidMolar = 0.1;
  double acidMl = 25;
  std::vector<double> pKas;  // one to three; none: a strong acid
  double baseMolar = 0.1;
};

// The pH after `baseMl` of the base, from the exact charge balance (the
// companion's fit uses the same model).
double TitrationPh(const Titration& titration, double baseMl);

struct Electrode {
  double slopePercent = 100;  // of the Nernst slope
  double offsetMv = 0;        // potential at pH 7
};

double ElectrodeMv(const Electrode& electrode, double ph, double temperatureC);
