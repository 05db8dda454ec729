#include "lab/value_text.h"

#include <fmt/format.h>

#include <clocale>

std::string ShortestText(double value) { return fmt::format("{}", value); }

std::string LocaleText(double value) {
  return WithLocalePoint(ShortestText(value));
}

std::string WithLocalePoint(std::string text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  const char* separator = std::localeconv()->decimal_point;
  if (separator != nullptr && *separator != '\0') {
    text.replace(point, 1, separator);
  }
  return text;
}
