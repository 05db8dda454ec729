#include "lab/common/quoted_input.h"

#include "base/escaped_bytes.h"

namespace {

// What passes unescaped besides printable characters. Input quoted back
// escapes its backslashes, so that an escape it shows is told apart from
// one it holds; a message keeps its line ends, tabs and backslashes (the
// input it quotes is escaped already).
enum class Kept { PrintableOnly, AlsoLayoutAndBackslash };

// The length of the UTF-8 character of a printable code point at the start
// of `text`, or of a byte that `kept` lets pass; 0 for a control character or
// bytes that are no UTF-8.
std::size_t PrintableCharacterLength(std::string_view text, Kept kept) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const bool more = kept == Kept::AlsoLayoutAndBackslash;
  if (lead == '\n' || lead == '\t') return more ? 1 : 0;
  if (lead >= 0x20 && lead < 0x7f) return lead == '\\' && !more ? 0 : 1;
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2;
    code = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    code = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code < kSmallest[length];
  const bool c1Control = code >= 0x80 && code < 0xa0;
  const bool surrogate = code >= 0xd800 && code < 0xe000;
  if (overlong || c1Control || surrogate || code > 0x10ffff) return 0;
  return length;
}

// Appends at most `mostCharacters` characters of `input` to `shown`,
// escaped; returns what is left of the input.
std::string_view AppendEscaped(std::string_view input,
                               std::size_t mostCharacters, Kept kept,
                               std::string& shown) {
  std::size_t characters = 0;
  while (!input.empty() && characters < mostCharacters) {
    const std::size_t length = PrintableCharacterLength(input, kept);
    if (length > 0) {
      shown.append(input.substr(0, length));
      input.remove_prefix(length);
    } else {
      shown += EscapedBytes(input.substr(0, 1));
      input.remove_prefix(1);
    }
    ++characters;
  }
  return input;
}

}  // namespace

std::string QuotedInput(std::string_view input) {
  std::string quoted = "'";
  const std::string_view rest =
      AppendEscaped(input, kQuotedInputCharacters, Kept::PrintableOnly, quoted);
  quoted += '\'';
  if (!rest.empty()) quoted += "...";
  return quoted;
}

std::string TerminalSafe(std::string_view message) {
  std::string safe;
  safe.reserve(message.size());
  AppendEscaped(message, message.size(), Kept::AlsoLayoutAndBackslash, safe);
  return safe;
}
