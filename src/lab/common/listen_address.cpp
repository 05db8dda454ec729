#include "lab/common/listen_address.h"

#include <charconv>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Four numbers of 0 to 255 with no leading zeros, separated by dots.
bool IsIpv4Literal(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits])) ++digits;
    if (digits == 0 || digits > 3) return false;
    if (digits > 1 && text.front() == '0') return false;
    int value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    if (value > 255) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
}

// 0 to 65535, written without leading zeros.
std::optional<std::uint16_t> PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 ||
      (text.front() == '0' && text.size() > 1)) {
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<ListenAddress> ReadListenAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const std::optional<std::uint16_t> port = PortNumber(text.substr(colon + 1));
  if (!IsIpv4Literal(host) || !port) return std::nullopt;
  return ListenAddress{std::string(host), *port};
}
