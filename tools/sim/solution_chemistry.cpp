#include "solution_chemistry.h"

#include <cmath>

#include "chemistry/acid_base.h"
#include "chemistry/nernst.h"

double TitrationPh(const Titration& titration, double baseMl) {
  return TitrationPh(
      AcidSample{titration.acidMolar, titration.acidMl, titration.pKas},
      titration.baseMolar, baseMl);
}

double ElectrodeMv(const Electrode& electrode, double ph, double temperatureC) {
  return electrode.offsetMv + electrode.slopePercent / 100 *
                                  NernstSlopeMvPerPh(temperatureC) * (ph - 7);
}
