#include "platform/locale_numbers.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

bool LocaleDecimalSeparator(char* buffer, std::size_t capacity) {
  // The user's numeric locale (LC_ALL, then LC_NUMERIC, then LANG) is put in
  // force only while its separator is read, then the process's own is put
  // back: nothing else in the program may depend on it. (newlocale would
  // avoid the switch, but in a statically linked C library it gives the
  // "C" locale's separator whatever the user chose.) This runs once, at
  // start-up, before any other thread exists.
  char saved[256] = "C";  // a program starts in "C"
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  if (current != nullptr && std::strlen(current) < sizeof saved) {
    std::strcpy(saved, current);
  }
  if (std::setlocale(LC_NUMERIC, "") == nullptr) return false;
  const char* separator = nl_langinfo(RADIXCHAR);
  bool fits = false;
  if (separator != nullptr && separator[0] != '\0' &&
      std::strlen(separator) < capacity) {
    std::strcpy(buffer, separator);
    fits = true;
  }
  std::setlocale(LC_NUMERIC, saved);
  return fits;
}
