#include "base/escaped_bytes.h"

std::string EscapedBytes(std::string_view bytes, char quote) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte == '\\' || (quote != '\0' && byte == quote)) {
      text += '\\';
      text += byte;
    } else if (code >= 0x20 && code < 0x7F) {
      text += byte;
    } else {
      text += "\\x";
      text += kHexDigits[code >> 4];
      text += kHexDigits[code & 0xF];
    }
  }
  return text;
}
