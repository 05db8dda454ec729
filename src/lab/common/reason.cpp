#include "lab/common/reason.h"

Reason MakeReason(
    std::string_view code, std::string text,
    std::initializer_list<std::pair<std::string_view, ReasonValue>> values) {
  Reason reason{std::string(code), {}, std::move(text)};
  for (const auto& [name, value] : values) {
    if (const double* number = std::get_if<double>(&value)) {
      AddNumber(reason.values, name, *number);
    } else {
      AddText(reason.values, name, std::get<std::string>(value));
    }
  }
  return reason;
}

void AddReason(JsonFields& fields, const std::string& key,
               const Reason& reason) {
  AddText(fields, key, reason.text);
  AddText(fields, key + "_code", reason.code);
  AddObject(fields, key + "_values", reason.values);
}

void AddOptionalReason(JsonFields& fields, const std::string& key,
                       const std::optional<Reason>& reason) {
  if (reason) {
    AddReason(fields, key, *reason);
  } else {
    AddNull(fields, key);
  }
}
