#include "main/number_text.h"

void FormatAddressDigits(std::uint32_t value, char* digits) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (int i = kAddressDigits - 1; i >= 0; --i) {
    digits[i] = kHexDigits[value & 0xF];
    value >>= 4;
  }
}
