#include "lab/serve/access_rules.h"

#include <fmt/format.h>

#include <charconv>
#include <random>

std::string NewAccessToken() {
  std::random_device source;
  std::string token;
  while (token.size() < 32) {
    token += fmt::format("{:08x}", static_cast<std::uint32_t>(source()));
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An IPv6 address between brackets, as a URL writes it: hex digits, colons
// and dots only (an embedded IPv4 address), and at least two colons.
bool IsBracketedIpv6Literal(std::string_view text) {
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') {
    return false;
  }
  std::size_t colons = 0;
  for (const char c : text.substr(1, text.size() - 2)) {
    const bool hex =
        IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') ++colons;
    if (!hex && c != ':' && c != '.') return false;
  }
  return colons >= 2;
}

}  // namespace

bool HostAllowed(std::string_view host, const ListenAddress& listen) {
  // The port, when given, is the last ':' outside an IPv6 literal's
  // brackets.
  std::string_view name = host;
  const std::size_t colon = host.rfind(':');
  const std::size_t bracket = host.rfind(']');
  if (colon != std::string_view::npos &&
      (bracket == std::string_view::npos || colon > bracket)) {
    if (!PortNumber(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  return name == listen.host || name == "localhost" || IsIpv4Literal(name) ||
         IsBracketedIpv6Literal(name);
}

bool OriginAllowed(std::string_view origin, std::string_view host) {
  constexpr std::string_view kScheme = "http://";
  return !host.empty() && origin.size() == kScheme.size() + host.size() &&
         origin.substr(0, kScheme.size()) == kScheme &&
         origin.substr(kScheme.size()) == host;
}

std::optional<std::string> RecordFileName(std::string_view typed) {
  if (typed.empty() || typed.size() > 64 || typed.front() == '.') {
    return std::nullopt;
  }
  for (const char c : typed) {
    const bool allowed = IsDigit(c) || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
                         c == '.';
    if (!allowed) return std::nullopt;
  }
  std::string name(typed);
  const bool endsWithCsv = name.size() >= 4 && name.ends_with(".csv");
  if (!endsWithCsv) name += ".csv";
  return name;
}
