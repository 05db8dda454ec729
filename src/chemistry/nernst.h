#pragma once
// The ideal electrode's response, shared by the electrode check and the
// simulated meter's electrode.

#include <numbers>

// -ln(10)·R·T/F in mV per pH unit: -59.16 at 25 °C.
inline double NernstSlopeMvPerPh(double temperatureC) {
  constexpr double kGasConstant = 8.314462618;  // J/(mol·K)
  constexpr double kFaraday = 96485.33212;      // C/mol
  constexpr double kZeroCelsius = 273.15;
  return -std::numbers::ln10 * kGasConstant * (temperatureC + kZeroCelsius) /
         kFaraday * 1000;
}
