#include "lab/publish/publish_target.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "lab/common/number_text.h"

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kTls = "mqtts://";
constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
// Topics may be 65535 bytes long; a prefix this long is a slip.
constexpr std::size_t kLongestPrefix = 256;
// A secret or a name longer than this is a file that is no credentials.
constexpr std::size_t kLongestCredential = 1024;

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Whether the bytes are UTF-8: a broker closes the connection on a topic
// that is not, which would look like a network fault much later.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xe  ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

// Whether every '+' of a pattern stands alone as a level, as MQTT's
// single-level wildcard must.
bool WildcardsAreWholeLevels(std::string_view pattern) {
  for (std::size_t at = pattern.find('+'); at != std::string_view::npos;
       at = pattern.find('+', at + 1)) {
    if ((at > 0 && pattern[at - 1] != '/') ||
        (at + 1 < pattern.size() && pattern[at + 1] != '/')) {
      return false;
    }
  }
  return true;
}

std::string PrefixProblem(std::string_view prefix, bool pattern) {
  if (prefix.empty()) return "has no topic prefix after the host";
  if (prefix.size() > kLongestPrefix) {
    return "has a topic prefix longer than 256 bytes";
  }
  if (!pattern && prefix.find_first_of("+#") != std::string_view::npos) {
    return "has '+' or '#' in its prefix; those are a subscriber's wildcards";
  }
  // '#' would match the meters' own leaves too, and any depth below them:
  // one meter could no longer be told from the next.
  if (pattern && prefix.find('#') != std::string_view::npos) {
    return "has '#' in its pattern; write '+' for each level that differs "
           "between meters";
  }
  if (pattern && !WildcardsAreWholeLevels(prefix)) {
    return "has a '+' that is not a whole level (write lab/+, not lab+)";
  }
  if (prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string_view::npos) {
    return "has an empty level in its prefix (a '/' at an end or twice)";
  }
  if (std::any_of(prefix.begin(), prefix.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      })) {
    return "has a control character in its prefix";
  }
  if (!IsUtf8(prefix)) return "has a prefix that is not UTF-8";
  return "";
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::string ReadBrokerUrl(std::string_view url, bool pattern,
                          PublishTarget& target) {
  PublishTarget read;
  std::string_view rest;
  if (StartsWith(url, kPlain)) {
    rest = url.substr(kPlain.size());
    read.port = kPlainPort;
  } else if (StartsWith(url, kTls)) {
    rest = url.substr(kTls.size());
    read.tls = true;
    read.port = kTlsPort;
  } else {
    return "is no broker URL (write mqtt://HOST[:PORT]/PREFIX or mqtts://...)";
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return "has no topic prefix (write mqtt://HOST[:PORT]/PREFIX)";
  }
  std::string_view authority = rest.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) {
    return "holds a login; give it with --credentials or the environment, "
           "never on the command line";
  }
  std::string_view portText;
  if (StartsWith(authority, "[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "has an unclosed '[' host";
    read.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "has bytes after its ']'";
      portText = after.substr(1);
      if (portText.empty()) return "has an empty port after ':'";
    }
  } else {
    const std::size_t colon = authority.find(':');
    read.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return "has an empty port after ':'";
    }
  }
  if (read.host.empty()) return "has no host";
  if (std::any_of(read.host.begin(), read.host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7f;
      })) {
    return "has a host with a space, control or non-ASCII byte";
  }
  if (!portText.empty()) {
    std::uint64_t port = 0;
    if (!ReadCount(portText, 65535, port) || port == 0) {
      return "has a port that is no number from 1 to 65535";
    }
    read.port = static_cast<int>(port);
  }
  read.prefix = std::string(rest.substr(slash + 1));
  if (std::string problem = PrefixProblem(read.prefix, pattern);
      !problem.empty()) {
    return problem;
  }
  target = std::move(read);
  return "";
}

}  // namespace

std::string ReadPublishTarget(std::string_view url, PublishTarget& target) {
  return ReadBrokerUrl(url, false, target);
}

std::string ReadSubscribeTarget(std::string_view url, PublishTarget& target) {
  return ReadBrokerUrl(url, true, target);
}

std::string ReadCredentialsText(std::string_view text, BrokerAccount& account) {
  BrokerAccount read;
  bool named = false, secret = false, joined = false;
  std::size_t lines = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    ++lines;
    if (line.size() > kLongestCredential) return "has a line that is too long";
    if (StartsWith(line, "username ") || StartsWith(line, "username=")) {
      read.username = Trimmed(std::string_view(line).substr(9));
      named = true;
    } else if (StartsWith(line, "password ") || StartsWith(line, "password=")) {
      read.password = Trimmed(std::string_view(line).substr(9));
      secret = true;
    } else if (const std::size_t colon = line.find(':');
               colon != std::string::npos) {
      read.username = line.substr(0, colon);
      read.password = line.substr(colon + 1);
      joined = true;
    } else {
      return "has a line that is neither \"username NAME\", \"password "
             "SECRET\" nor NAME:SECRET";
    }
  }
  if (joined && lines != 1) {
    return "mixes a NAME:SECRET line with others; give one or the other";
  }
  if (!joined && !named) return "names no username";
  if (!joined && !secret) return "has a username but no password line";
  if (read.username.empty()) return "has an empty username";
  account = std::move(read);
  return "";
}

std::string NodeIdOf(std::string_view prefix) {
  std::string id(prefix);
  for (char& c : id) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!kept) c = '_';
  }
  // The readable part alone would make lab/bench.1 and lab/bench_1 one
  // device, each replacing the other in Home Assistant: the prefix's own
  // bytes decide the end. FNV-1a, 32 bits: fixed for ever, so that a bench
  // keeps its sensors from one version to the next.
  std::uint32_t hash = 2166136261u;
  for (const char c : prefix) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return fmt::format("{}_{:08x}", id, hash);
}
