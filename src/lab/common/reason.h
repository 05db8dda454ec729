#pragma once
// Why something could not be done or given, made once where the program
// gives up: a stable word a page translates, the figures and names its
// sentence holds (numbers as numbers), and the English sentence programs
// and reports show.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "lab/common/json_fields.h"

struct Reason {
  std::string code;   // "no-end-point"; empty while there is no reason
  JsonFields values;  // {"least_points": 4}
  std::string text;   // "fewer than 4 points"
};

// A figure or a word a reason holds.
using ReasonValue = std::variant<double, std::string>;

Reason MakeReason(
    std::string_view code, std::string text,
    std::initializer_list<std::pair<std::string_view, ReasonValue>> values =
        {});

// The reason under `key`, and beside it `key`_code and `key`_values.
void AddReason(JsonFields& fields, const std::string& key,
               const Reason& reason);
// The same, or `key`: null alone.
void AddOptionalReason(JsonFields& fields, const std::string& key,
                       const std::optional<Reason>& reason);
