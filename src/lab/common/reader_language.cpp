#include "lab/common/reader_language.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

struct LanguageName {
  std::string_view prefix;  // of a locale's name: "fr" in "fr_FR.UTF-8"
  Language language;
  std::string_view decimalPoint;
};

constexpr std::array<LanguageName, kLanguageCount> kLanguages = {{
    {"en", Language::English, "."},
    {"fr", Language::French, ","},
}};

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

Language LanguageOf(const char* lcAll, const char* lcMessages,
                    const char* lang) {
  const char* chosen = IsSet(lcAll)        ? lcAll
                       : IsSet(lcMessages) ? lcMessages
                       : IsSet(lang)       ? lang
                                           : "";
  const std::string_view name = chosen;
  for (const LanguageName& known : kLanguages) {
    // "fr", "fr_FR.UTF-8", "fr_CA@euro"; not "frisian".
    if (name.starts_with(known.prefix) &&
        (name.size() == known.prefix.size() ||
         name.find_first_of("_.@", known.prefix.size()) ==
             known.prefix.size())) {
      return known.language;
    }
  }
  return Language::English;
}

Language ReaderLanguage() {
  return LanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                    std::getenv("LANG"));
}

std::string DecimalPointOf(Language language) {
  return std::string(kLanguages[IndexOf(language)].decimalPoint);
}
