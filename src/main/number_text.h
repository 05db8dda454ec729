#pragma once
// The fixed-width numbers in the run's own texts.

#include <cstdint>

inline constexpr int kAddressDigits = 8;

// `value` as exactly kAddressDigits upper-case hexadecimal digits, leading
// zeros included, at `digits` (not terminated): every address the run prints
// has this form.
void FormatAddressDigits(std::uint32_t value, char* digits);
