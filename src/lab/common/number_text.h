#pragma once
// The numbers the companion reads, from its command line, its records and
// what is typed at its prompts: '.' is the decimal point whatever the
// locale, the whole text is the number, and it is finite. A reader returns
// false for anything else, so that the caller can name the text it refused.

#include <cstdint>
#include <string_view>

// A decimal number, with an optional leading '-' and exponent: "7.01",
// "-12", "1e-3". No '+', blank, hex, "inf" or "nan"; -0 is read as 0.
bool ReadNumber(std::string_view text, double& value);

// A whole number of decimal digits, 0 to `limit`.
bool ReadCount(std::string_view text, std::uint64_t limit,
               std::uint64_t& value);

// More than any burette holds, refills included: a volume beyond it is a
// slip of the keyboard rather than a titration.
inline constexpr double kMostMillilitres = 1000;

// More than any titrant of a teaching or routine laboratory, mol/L.
inline constexpr double kMostMolar = 20;

// A volume as a person types it at a prompt: a number of mL from 0 to
// kMostMillilitres, with '.' or ',' as the decimal point ("2.5", "2,5"),
// and no sign.
bool ReadTypedVolume(std::string_view text, double& volumeMl);
