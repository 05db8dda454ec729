#pragma once
// The language a person reads the companion's pages and reports in, taken
// from the locale's variables as the C library takes the messages' (LC_ALL,
// else LC_MESSAGES, else LANG): French for a locale named fr..., English
// for any other. Each page keeps its words in a table indexed by the
// language, so that adding one is adding a column, never an if.

#include <cstddef>
#include <string>

enum class Language { English, French };
inline constexpr std::size_t kLanguageCount = 2;

// The language of this process's reader.
Language ReaderLanguage();

// The same from given values of the three variables (null or empty: not
// set), for tests and callers that read them elsewhere.
Language LanguageOf(const char* lcAll, const char* lcMessages,
                    const char* lang);

// The decimal point that the language writes: "." or ",".
std::string DecimalPointOf(Language language);

// The index of the language in a table of kLanguageCount entries.
constexpr std::size_t IndexOf(Language language) {
  return static_cast<std::size_t>(language);
}
