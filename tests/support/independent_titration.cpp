#include "independent_titration.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr double kKw = 1e-14;

// The mean number of protons the fully protonated species has given up at
// [H+] = h: with Ka1..Kan, species k weighs Ka1*...*Kak / h^k.
double ProtonsGivenUp(const std::vector<double>& pKas, double h) {
  if (pKas.empty()) return 1;
  double weight = 1, total = 1, weighted = 0;
  for (std::size_t k = 0; k < pKas.size(); ++k) {
    weight *= std::pow(10.0, -pKas[k]) / h;
    total += weight;
    weighted += static_cast<double>(k + 1) * weight;
  }
  return weighted / total;
}

// The net positive charge per litre at [H+] = h; it falls as h falls.
double NetCharge(const IndependentSample& sample, double titrantMl, double h) {
  const double litres = sample.sampleMl + titrantMl;
  const double analyte = sample.molar * sample.sampleMl / litres;
  const double titrant = sample.titrantMolar * titrantMl / litres;
  const double hydroxide = kKw / h;
  if (!sample.base) {
    // H+ + Na+ = OH- + the acid's anions.
    return h + titrant - hydroxide - analyte * ProtonsGivenUp(sample.pKas, h);
  }
  // A base B takes up to n protons; its conjugate acids have the pKa
  // values. H+ + (protons bound) = OH- + Cl-. A strong base (Na+ with OH-)
  // is one whose proton place is always taken.
  const double bound = sample.pKas.empty()
                           ? 1
                           : static_cast<double>(sample.pKas.size()) -
                                 ProtonsGivenUp(sample.pKas, h);
  return h + analyte * bound - hydroxide - titrant;
}

}  // namespace

double IndependentPh(const IndependentSample& sample, double titrantMl) {
  double low = -2, high = 16;  // in pH; the charge falls as the pH rises
  for (int i = 0; i < 200 && high - low > 1e-13; ++i) {
    const double middle = (low + high) / 2;
    if (NetCharge(sample, titrantMl, std::pow(10.0, -middle)) > 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return (low + high) / 2;
}

double TotalEquivalenceMl(const IndependentSample& sample) {
  const double protons =
      sample.pKas.empty() ? 1 : static_cast<double>(sample.pKas.size());
  return protons * sample.molar * sample.sampleMl / sample.titrantMolar;
}

std::vector<double> StudentVolumes(const IndependentSample& sample,
                                   double lastMl, double far, double near,
                                   double window) {
  const double firstMl = sample.molar * sample.sampleMl / sample.titrantMolar;
  const std::size_t ends = sample.pKas.empty() ? 1 : sample.pKas.size();
  std::vector<double> volumes;
  double volume = 0;
  while (volume <= lastMl + 1e-9) {
    volumes.push_back(std::round(volume * 100) / 100);
    bool nearEnd = false;
    for (std::size_t k = 1; k <= ends; ++k) {
      const double end = static_cast<double>(k) * firstMl;
      nearEnd = nearEnd ||
                (volume >= end - window - 1e-9 && volume < end + window - 1e-9);
    }
    volume += nearEnd ? near : far;
  }
  return volumes;
}

std::vector<RecordedRow> NoisyRecord(const IndependentSample& sample,
                                     const std::vector<double>& volumes,
                                     double noisePh, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1);
  std::vector<RecordedRow> rows;
  for (const double volume : volumes) {
    const double ph = IndependentPh(sample, volume) + noisePh * noise(random);
    rows.push_back({volume, std::round(ph * 100) / 100});
  }
  return rows;
}

std::string TitrateCsv(const std::vector<RecordedRow>& rows) {
  std::string csv =
      "volume_ml,ph,mv,temp_c,time,waited_s\n"
      "# phm210-lab 1.0\n# port: /dev/pts/9\n"
      "# start: 2026-12-13T10:00:00.000+01:00\n";
  for (const RecordedRow& row : rows) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%.2f,%.2f,,25.0,2026-12-13T10:01:00.000+01:00,2.0\n",
                  row.volumeMl, row.ph);
    csv += line;
  }
  return csv;
}
