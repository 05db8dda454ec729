#include "lab/common/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

bool ReadNumber(std::string_view text, double& value) {
  // from_chars never looks at the locale; it does take "inf" and "nan",
  // which are no readings, and a leading '-' only.
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  double read = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, read);
  if (error != std::errc() || stop != end || !std::isfinite(read)) {
    return false;
  }
  value = read + 0.0;  // -0 + 0 is +0: no output shows "-0"
  return true;
}

bool ReadCount(std::string_view text, std::uint64_t limit,
               std::uint64_t& value) {
  // from_chars for integers takes a '-'; a count has digits only.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  std::uint64_t read = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, read);
  if (error != std::errc() || stop != end || read > limit) return false;
  value = read;
  return true;
}

bool ReadTypedVolume(std::string_view text, double& volumeMl) {
  // A person in a locale with a decimal comma types one; a volume has no
  // thousands, so a comma can be nothing else.
  if (text.empty() || text.front() == '-' || text.size() > 64) return false;
  std::string number(text);
  const std::size_t comma = number.find(',');
  if (comma != std::string::npos) {
    if (number.find_first_of(".,", comma + 1) != std::string::npos ||
        number.find('.') < comma) {
      return false;
    }
    number[comma] = '.';
  }
  double read = 0;
  if (!ReadNumber(number, read) || read < 0 || read > kMostMillilitres) {
    return false;
  }
  volumeMl = read;
  return true;
}
