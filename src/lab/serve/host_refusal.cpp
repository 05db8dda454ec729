#include "lab/serve/host_refusal.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "lab/common/trimmed.h"
#include "lab/serve/refusal.h"

namespace {

// The refusal's words in each language the pages speak; the first is the
// one for a reader whose language is none of them.
struct RefusalWords {
  std::string_view language;
  std::string_view title;
  std::string_view openAt;  // before the address
  std::string_view why;
};

constexpr std::array<RefusalWords, 2> kWords = {{
    {"en", "Use the address", "Open this page at",
     "This server answers only to its IP address or localhost, not to the "
     "computer's name: another site could take that name and pose as it."},
    {"fr", "Adresse \xc3\xa0 utiliser", "Ouvrez cette page \xc3\xa0 l'adresse",
     "Ce serveur ne r\xc3\xa9pond qu'\xc3\xa0 son adresse IP ou \xc3\xa0 "
     "localhost, pas au nom de l'ordinateur\xc2\xa0: un autre site pourrait "
     "prendre ce nom et se faire passer pour lui."},
}};

const RefusalWords& WordsFor(std::string_view language) {
  for (const RefusalWords& words : kWords) {
    if (words.language == language) return words;
  }
  return kWords.front();
}

// "fr" of "fr-CA;q=0.8", lower case; empty for a range refused by q=0.
std::string PrimaryTag(std::string_view range) {
  const std::size_t parameters = range.find(';');
  const std::string_view tag = Trimmed(range.substr(0, parameters));
  if (parameters != std::string_view::npos) {
    std::string_view quality = Trimmed(range.substr(parameters + 1));
    if (quality.size() >= 2 && quality.substr(0, 2) == "q=") {
      quality.remove_prefix(2);
      if (quality.find_first_not_of("0.") == std::string_view::npos) return {};
    }
  }
  std::string primary;
  for (const char c : tag.substr(0, tag.find('-'))) {
    primary.push_back(
        static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return primary;
}

// The address as a browser takes it: an IPv6 one in brackets.
std::string PageAddress(std::string_view localAddress, int localPort) {
  const bool ipv6 = localAddress.find(':') != std::string_view::npos;
  return fmt::format("http://{}{}{}:{}/", ipv6 ? "[" : "", localAddress,
                     ipv6 ? "]" : "", localPort);
}

// The address comes from the server's own socket; its characters are
// still checked, so that nothing of it could ever end the attribute.
bool PlainAddress(std::string_view address) {
  for (const char c : address) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != ':' &&
        c != '%') {
      return false;
    }
  }
  return !address.empty();
}

}  // namespace

std::string_view BrowserLanguage(std::string_view acceptLanguage) {
  while (!acceptLanguage.empty()) {
    const std::size_t comma = acceptLanguage.find(',');
    const std::string primary = PrimaryTag(acceptLanguage.substr(0, comma));
    for (const RefusalWords& words : kWords) {
      if (words.language == primary) return words.language;
    }
    if (comma == std::string_view::npos) break;
    acceptLanguage.remove_prefix(comma + 1);
  }
  return kWords.front().language;
}

HostRefusal HostRefusalFor(std::string_view accept,
                           std::string_view acceptLanguage,
                           std::string_view localAddress, int localPort) {
  const bool browser = accept.find("text/html") != std::string_view::npos;
  if (!browser || !PlainAddress(localAddress) || localPort <= 0) {
    return {"application/json",
            RefusalJson("host-refused",
                        "this server answers to its address, localhost or an "
                        "IP address only")};
  }
  const RefusalWords& words = WordsFor(BrowserLanguage(acceptLanguage));
  const std::string address = PageAddress(localAddress, localPort);
  return {"text/html; charset=utf-8",
          fmt::format("<!DOCTYPE html>\n<html lang=\"{0}\">\n<head>\n"
                      "<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, "
                      "initial-scale=1\">\n<title>{1}</title>\n</head>\n"
                      "<body>\n<h1>{1}</h1>\n"
                      "<p>{2} <a href=\"{3}\">{3}</a></p>\n<p>{4}</p>\n"
                      "</body>\n</html>\n",
                      words.language, words.title, words.openAt, address,
                      words.why)};
}
