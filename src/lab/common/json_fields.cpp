#include "lab/common/json_fields.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "lab/common/value_text.h"

namespace {

void AddField(JsonFields& fields, std::string_view key,
              std::string_view value) {
  fields.text += fields.text.empty() ? "{" : ",";
  fields.text += nlohmann::json(std::string(key)).dump();
  fields.text += ':';
  fields.text += value;
}

}  // namespace

// JSON has no text for what is not finite: such a value is no reading.
std::string JsonNumberText(double value) {
  return std::isfinite(value) ? ShortestText(value) : "null";
}

void AddText(JsonFields& fields, std::string_view key, std::string_view value) {
  // Bytes that are no UTF-8 are replaced rather than failing the record.
  AddField(fields, key,
           nlohmann::json(std::string(value))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AddNumber(JsonFields& fields, std::string_view key,
               std::optional<double> value) {
  AddField(fields, key, value ? JsonNumberText(*value) : "null");
}

void AddInteger(JsonFields& fields, std::string_view key, std::uint64_t value) {
  AddField(fields, key, std::to_string(value));
}

void AddBoolean(JsonFields& fields, std::string_view key,
                std::optional<bool> value) {
  AddField(fields, key, value ? (*value ? "true" : "false") : "null");
}

void AddNull(JsonFields& fields, std::string_view key) {
  AddField(fields, key, "null");
}

void AddTextList(JsonFields& fields, std::string_view key,
                 const std::vector<std::string>& values) {
  std::string list = "[";
  for (const std::string& value : values) {
    list += (list.size() > 1 ? "," : "") +
            nlohmann::json(value).dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  AddField(fields, key, list + "]");
}

void AddIntegerList(JsonFields& fields, std::string_view key,
                    const std::vector<std::uint64_t>& values) {
  std::string list = "[";
  for (const std::uint64_t value : values) {
    list += (list.size() > 1 ? "," : "") + std::to_string(value);
  }
  AddField(fields, key, list + "]");
}

void AddObjectList(JsonFields& fields, std::string_view key,
                   const std::vector<JsonFields>& objects) {
  std::string list = "[";
  for (const JsonFields& object : objects) {
    list += (list.size() > 1 ? "," : "") + ObjectText(object);
  }
  AddField(fields, key, list + "]");
}

void AddObject(JsonFields& fields, std::string_view key,
               const std::optional<JsonFields>& object) {
  AddField(fields, key, object ? ObjectText(*object) : "null");
}

void AddObjectText(JsonFields& fields, std::string_view key,
                   const std::optional<std::string>& object) {
  AddField(fields, key, object ? *object : "null");
}

void AddOptionalText(JsonFields& fields, std::string_view key,
                     const std::optional<std::string>& text) {
  if (text) {
    AddText(fields, key, *text);
  } else {
    AddNull(fields, key);
  }
}

std::string ObjectText(const JsonFields& fields) {
  return (fields.text.empty() ? "{" : fields.text) + "}";
}
