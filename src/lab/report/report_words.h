#pragma once
// Every word the titration report shows, in each reader's language: one
// table, indexed by the language, so that the page is laid out once. Texts
// with a part to fill name it in braces for fmt ("{n}", "{reason}").

#include "lab/common/reader_language.h"

struct ReportWords {
  const char* defaultTitle;
  const char* author;  // "Author: {name}"
  const char* record;  // "Record: {file}, {n} points"
  const char* date;    // "Date: {date}"
  const char* sample;  // "Sample: {ml} mL of the {analyte}"
  const char* sampleUnknown;
  const char* titrant;  // "Titrant: {molar} mol/L"
  const char* titrantUnknown;
  const char* acid;
  const char* base;
  const char* page;  // "page {n} of {of}"
  // The graph.
  const char* volumeAxis;
  const char* slopeKey;
  const char* tangentsKey;
  const char* middleKey;
  const char* endPointMark;  // "E{n}: {ml} mL"
  const char* halfMark;      // "½E: pH {ph}"
  const char* halfMarkPKa;   // "½E: pKa {pka}", as the results give it
  // The results.
  const char* results;
  const char* quantity;
  const char* value;
  const char* expanded;
  const char* unit;
  const char* method;
  const char* expandedNote;
  const char* endPoint;  // "Equivalence point {n} (pH {ph})"
  const char* peakMethod;
  const char* gran;
  const char* granMethod;
  const char* tangents;
  const char* tangentsMethod;
  const char* pKa;
  const char* pKaOfConjugate;
  const char* pKaMethod;
  const char* concentration;  // "Concentration of the {analyte}"
  const char*
      concentrationMethod;  // "{molar}·Ve / ({n}·{ml}); largest: {source}"
  const char* comparison;   // "Deviation from {molar} mol/L"
  const char* agrees;
  const char* disagrees;
  const char* monteCarlo;        // "Concentration, Monte Carlo ({n} draws)"
  const char* monteCarloMethod;  // "95 % of the draws in [{low}, {high}]"
  const char* fitConcentration;
  const char* fitPKa;  // "pKa{n} by the fit"
  const char* fitMethod;
  const char* fitCombinedMethod;
  const char* scatter;
  const char* scatterMethod;
  const char* none;  // "none: {reason}"
  // The budget's sources, as the analysis names them in English.
  const char* endPointSource;
  const char* buretteSource;
  const char* titrantSource;
  const char* sampleSource;
  // The histogram.
  const char* histogram;  // "Monte Carlo: concentrations of {n} draws"
  const char* draws;
  const char* concentrationAxis;
  // The points and the changes made to them.
  const char* points;  // "Points ({n})"
  const char* adjustments;
  const char* adjustment;  // "line(s) {lines}: {kind}, {ml} mL, pH {ph}"
  const char* merged;
  const char* sorted;
  const char* leftOut;
  const char* outlier;
};

const ReportWords& WordsFor(Language language);
