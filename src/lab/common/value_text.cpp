#include "lab/common/value_text.h"

#include <fmt/format.h>

#include <clocale>
#include <cmath>
#include <string_view>

std::string ShortestText(double value) {
  if (!std::isfinite(value)) return "";
  return fmt::format("{}", value + 0.0);  // -0 + 0 is +0
}

std::string LocaleText(double value) {
  if (!std::isfinite(value)) return "-";
  return WithLocalePoint(ShortestText(value));
}

std::string LocaleRoundedText(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  const double scale = std::pow(10.0, decimals);
  // The shortest text of the rounded value: as many places as the readings
  // show at most, and -0.001 is "0" rather than "-0".
  return LocaleText(std::round(value * scale) / scale);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordCharacter(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// A number begins where its first digit (or its sign) follows no word, no
// path and no other number's part.
bool StartsNumber(const std::string& text, std::size_t at) {
  std::size_t before = at;
  if (before > 0 && (text[before - 1] == '-' || text[before - 1] == '+')) {
    --before;
  }
  if (before == 0) return true;
  const char c = text[before - 1];
  // "0.01/0.02" is a ratio of numbers; "/tmp/1.5" is a path.
  if (c == '/') return before >= 2 && IsDigit(text[before - 2]);
  return !IsWordCharacter(c) && c != '.' && c != '\\' && c != ':';
}

}  // namespace

std::string WithDecimalPoint(const std::string& text,
                             const std::string& point) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' && (i == 0 || !IsWordCharacter(text[i - 1]))) {
      // Quoted: as it was typed, up to the closing quote.
      const std::size_t close = text.find('\'', i + 1);
      const std::size_t end =
          close == std::string::npos ? text.size() : close + 1;
      result.append(text, i, end - i);
      i = end;
      continue;
    }
    if (!IsDigit(c) || !StartsNumber(text, i)) {
      // The rest of a word or of a path, digits and points included.
      std::size_t end = i + 1;
      if (IsWordCharacter(c)) {
        while (end < text.size() &&
               (IsWordCharacter(text[end]) || text[end] == '.' ||
                text[end] == '/' || text[end] == '\\' ||
                (text[end] == '-' && end + 1 < text.size() &&
                 IsWordCharacter(text[end + 1])))) {
          ++end;
        }
      }
      result.append(text, i, end - i);
      i = end;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsDigit(text[end])) ++end;
    std::size_t pointAt = std::string::npos;
    if (end + 1 < text.size() && text[end] == '.' && IsDigit(text[end + 1])) {
      pointAt = end;
      ++end;
      while (end < text.size() && IsDigit(text[end])) ++end;
    }
    // "1.5.csv", "1.2.3": the point is a name's or a version's.
    const bool partOfName = end + 1 < text.size() && text[end] == '.' &&
                            IsWordCharacter(text[end + 1]);
    if (partOfName) {
      while (end < text.size() &&
             (IsWordCharacter(text[end]) || text[end] == '.')) {
        ++end;
      }
      result.append(text, i, end - i);
    } else {
      // "-0.0" from a rounded small negative value is no number a person
      // should puzzle over: its sign goes.
      const bool zero = text.find_first_not_of("0.", i) >= end && i > 0 &&
                        text[i - 1] == '-' && !result.empty() &&
                        result.back() == '-';
      if (zero) result.pop_back();
      if (pointAt != std::string::npos) {
        result.append(text, i, pointAt - i);
        result += point;
        result.append(text, pointAt + 1, end - pointAt - 1);
      } else {
        result.append(text, i, end - i);
      }
    }
    i = end;
  }
  return result;
}

std::string LocaleDecimalPoint() {
  const char* separator = std::localeconv()->decimal_point;
  const bool usable = separator != nullptr && *separator != '\0';
  return usable ? separator : ".";
}

std::string WithLocalePoint(const std::string& text) {
  return WithDecimalPoint(text, LocaleDecimalPoint());
}
