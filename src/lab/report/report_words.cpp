#include "lab/report/report_words.h"

#include <array>

namespace {

// In the order of Language.
const std::array<ReportWords, kLanguageCount> kWords = {{
    {
        .defaultTitle = "Titration",
        .author = "Author: {name}",
        .record = "Record: {file}, {n} points",
        .date = "Date: {date}",
        .sample = "Sample: {ml} mL of the {analyte}",
        .sampleUnknown = "Sample: the {analyte}, volume not given",
        .titrant = "Titrant: {molar} mol/L",
        .titrantUnknown = "Titrant: concentration not given",
        .acid = "acid",
        .base = "base",
        .page = "page {n} of {of}",
        .volumeAxis = "Volume of titrant added (mL)",
        .slopeKey = "|dpH/dV|",
        .tangentsKey = "parallel tangents",
        .middleKey = "middle line",
        .endPointMark = "E{n}: {ml} mL",
        .halfMark = "\xc2\xbd"
                    "E: pH {ph}",
        .halfMarkPKa = "\xc2\xbd"
                       "E: pKa {pka}",
        .results = "Results",
        .quantity = "Quantity",
        .value = "Value",
        .expanded = "U (k = {k})",
        .unit = "Unit",
        .method = "Method",
        .expandedNote =
            "U: expanded uncertainty, k = {k} (about 95 %), to two "
            "significant digits, the value to the same decimal place.",
        .endPoint = "Equivalence point {n} (pH {ph})",
        .peakMethod = "peak of |dpH/dV|",
        .gran = "Gran estimate of E1",
        .granMethod = "Gran function",
        .tangents = "Parallel tangents, E1",
        .tangentsMethod = "the middle line crosses the curve",
        .pKa = "pKa",
        .pKaOfConjugate = "pKa of the conjugate acid",
        .pKaMethod = "pH at half the first equivalence volume",
        .concentration = "Concentration of the {analyte}",
        .concentrationMethod =
            "{molar} mol/L \xc3\x97 Ve / ({n} \xc3\x97 {ml} mL); largest "
            "source: {source}",
        .comparison = "|c \xe2\x88\x92 C| / u(c), C = {molar} mol/L",
        .agrees = "agrees (at most 2)",
        .disagrees = "does not agree (above 2)",
        .monteCarlo = "Concentration, Monte Carlo",
        .monteCarloMethod = "{n} draws; 95 % of them in [{low}, {high}]",
        .fitConcentration = "Concentration by the fit",
        .fitPKa = "pKa{n} by the fit",
        .fitMethod = "fit of the whole curve; U from its standard error",
        .fitCombinedMethod =
            "fit of the whole curve, with the burette's, titrant's and "
            "sample's uncertainties",
        .scatter = "Scatter of the readings",
        .scatterMethod = "distance to the neighbours' line",
        .none = "none: {reason}",
        .endPointSource = "end point",
        .buretteSource = "burette",
        .titrantSource = "titrant",
        .sampleSource = "sample",
        .histogram = "Monte Carlo: the concentrations of {n} draws",
        .draws = "draws",
        .concentrationAxis = "Concentration (mol/L)",
        .points = "Points ({n})",
        .adjustments = "Changes made to the record's points",
        .adjustment = "line {lines}: {kind}, {ml} mL, pH {ph}",
        .merged = "same volume given twice, merged",
        .sorted = "out of order, put in its place",
        .leftOut = "left out",
        .outlier = "outlier, left out",
    },
    {
        .defaultTitle = "Titrage",
        .author = "Auteur : {name}",
        .record = "Relev\xc3\xa9 : {file}, {n} points",
        .date = "Date : {date}",
        .sample = "Prise d'essai : {ml} mL de {analyte}",
        .sampleUnknown = "Prise d'essai : {analyte}, volume non donn\xc3\xa9",
        .titrant = "Solution titrante : {molar} mol/L",
        .titrantUnknown = "Solution titrante : concentration non donn\xc3\xa9"
                          "e",
        .acid = "l'acide",
        .base = "la base",
        .page = "page {n} sur {of}",
        .volumeAxis = "Volume de solution titrante vers\xc3\xa9 (mL)",
        .slopeKey = "|dpH/dV|",
        .tangentsKey = "tangentes parall\xc3\xa8les",
        .middleKey = "droite m\xc3\xa9"
                     "diane",
        .endPointMark = "E{n} : {ml} mL",
        .halfMark = "\xc2\xbd"
                    "E : pH {ph}",
        .halfMarkPKa = "\xc2\xbd"
                       "E : pKa {pka}",
        .results = "R\xc3\xa9sultats",
        .quantity = "Grandeur",
        .value = "Valeur",
        .expanded = "U (k = {k})",
        .unit = "Unit\xc3\xa9",
        .method = "M\xc3\xa9thode",
        .expandedNote =
            "U : incertitude \xc3\xa9largie, k = {k} (environ 95 %), \xc3\xa0 "
            "deux chiffres significatifs, la valeur \xc3\xa0 la m\xc3\xaame "
            "d\xc3\xa9"
            "cimale.",
        .endPoint = "Point d'\xc3\xa9quivalence {n} (pH {ph})",
        .peakMethod = "maximum de |dpH/dV|",
        .gran = "E1 par la m\xc3\xa9thode de Gran",
        .granMethod = "fonction de Gran",
        .tangents = "Tangentes parall\xc3\xa8les, E1",
        .tangentsMethod = "la droite m\xc3\xa9"
                          "diane coupe la courbe",
        .pKa = "pKa",
        .pKaOfConjugate = "pKa de l'acide conjugu\xc3\xa9",
        .pKaMethod = "pH \xc3\xa0 la demi-\xc3\xa9quivalence",
        .concentration = "Concentration de {analyte}",
        .concentrationMethod =
            "{molar} mol/L \xc3\x97 Ve / ({n} \xc3\x97 {ml} mL) ; source "
            "principale : {source}",
        .comparison = "|c \xe2\x88\x92 C| / u(c), C = {molar} mol/L",
        .agrees = "conforme (au plus 2)",
        .disagrees = "non conforme (plus de 2)",
        .monteCarlo = "Concentration, Monte-Carlo",
        .monteCarloMethod = "{n} tirages ; 95 % dans [{low} ; {high}]",
        .fitConcentration = "Concentration par l'ajustement",
        .fitPKa = "pKa{n} par l'ajustement",
        .fitMethod = "ajustement de toute la courbe ; U de son \xc3\xa9"
                     "cart-type",
        .fitCombinedMethod =
            "ajustement de toute la courbe, avec les incertitudes de la "
            "burette, de la solution titrante et de la prise d'essai",
        .scatter = "Dispersion des mesures",
        .scatterMethod = "\xc3\xa9"
                         "cart \xc3\xa0 la droite des voisins",
        .none = "non d\xc3\xa9termin\xc3\xa9 (phm210-lab analyse dit pourquoi)",
        .endPointSource = "point d'\xc3\xa9quivalence",
        .buretteSource = "burette",
        .titrantSource = "solution titrante",
        .sampleSource = "prise d'essai",
        .histogram = "Monte-Carlo : les concentrations de {n} tirages",
        .draws = "tirages",
        .concentrationAxis = "Concentration (mol/L)",
        .points = "Points ({n})",
        .adjustments = "Modifications des points du relev\xc3\xa9",
        .adjustment = "ligne {lines} : {kind}, {ml} mL, pH {ph}",
        .merged = "m\xc3\xaame volume deux fois, fusionn\xc3\xa9"
                  "es",
        .sorted = "hors d'ordre, remise \xc3\xa0 sa place",
        .leftOut = "\xc3\xa9"
                   "cart\xc3\xa9"
                   "e",
        .outlier = "valeur aberrante, \xc3\xa9"
                   "cart\xc3\xa9"
                   "e",
    },
}};

}  // namespace

const ReportWords& WordsFor(Language language) {
  return kWords[IndexOf(language)];
}
