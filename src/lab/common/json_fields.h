#pragma once
// JSON objects of the records, written field by field: nlohmann escapes the
// texts, while numbers are the shortest text that reads back as the same
// double, which nlohmann's own number output does not always give.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JsonFields {
  std::string text;  // "{" and the fields so far
};

void AddText(JsonFields& fields, std::string_view key, std::string_view value);
void AddNumber(JsonFields& fields, std::string_view key,
               std::optional<double> value);  // none or not finite: null
void AddInteger(JsonFields& fields, std::string_view key, std::uint64_t value);
void AddBoolean(JsonFields& fields, std::string_view key,
                std::optional<bool> value);  // none: null
void AddNull(JsonFields& fields, std::string_view key);
// A list of texts.
void AddTextList(JsonFields& fields, std::string_view key,
                 const std::vector<std::string>& values);
// A list of whole numbers.
void AddIntegerList(JsonFields& fields, std::string_view key,
                    const std::vector<std::uint64_t>& values);
// A list of objects, each made with the functions above.
void AddObjectList(JsonFields& fields, std::string_view key,
                   const std::vector<JsonFields>& objects);

// One object made with the functions above, or null.
void AddObject(JsonFields& fields, std::string_view key,
               const std::optional<JsonFields>& object);
// One object already written out (an ObjectText), or null.
void AddObjectText(JsonFields& fields, std::string_view key,
                   const std::optional<std::string>& object);
// A text, or null.
void AddOptionalText(JsonFields& fields, std::string_view key,
                     const std::optional<std::string>& text);

// The object, "}" and no line end.
std::string ObjectText(const JsonFields& fields);

// A number as a JSON value: "7.01", "-123", "1e+20"; "0" for -0 and
// "null" for a value that is not finite.
std::string JsonNumberText(double value);
