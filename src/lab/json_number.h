#pragma once
// Readings in JSON: nlohmann writes a double that holds an integer as
// "-123.0"; the records want the shortest text that reads back the same.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// Integral values as integers (exact up to 2^53), others as doubles, which
// nlohmann writes in their shortest round-trip form.
inline Json JsonNumber(double value) {
  if (std::trunc(value) == value && std::abs(value) < 9.0e15) {
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}
