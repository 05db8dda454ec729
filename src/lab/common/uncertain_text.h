#pragma once
// A figure with its standard uncertainty as a chemist writes it: the
// uncertainty to two significant digits and the value to the same decimal
// place ("25.001 +/- 0.012"), with '.' as the decimal point (callers that
// write for a person put the locale's in).

#include <string>
#include <string_view>

// ASCII for terminals of any character set; a picture can have the sign.
inline constexpr std::string_view kPlusMinusAscii = " +/- ";
inline constexpr std::string_view kPlusMinusSign = " \xc2\xb1 ";  // UTF-8

// "VALUE +/- UNCERTAINTY"; the value alone, to `fallbackDecimals`, when the
// uncertainty is not a positive finite number.
std::string WithUncertainty(double value, double uncertainty,
                            int fallbackDecimals = 3,
                            std::string_view plusMinus = kPlusMinusAscii);

// The number of decimals that the uncertainty gives its value: two
// significant digits of the uncertainty, never fewer than 0; none for an
// uncertainty that is not a positive finite number.
int DecimalsFor(double uncertainty);
