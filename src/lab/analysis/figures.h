#pragma once
// What every analysis gives: a figure with its standard uncertainty, and a
// figure that may be missing with the reason why.

#include <optional>

#include "lab/common/reason.h"

// A figure with its standard uncertainty.
struct Estimate {
  double value = 0;
  double uncertainty = 0;
};

// A figure, or the reason there is none.
template <typename T>
struct Reasoned {
  std::optional<T> value;
  Reason reason;  // why there is no value
};
