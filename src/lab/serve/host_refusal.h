#pragma once
// What a browser that reached the server by a computer's name is told: the
// address to open instead, as a short page in the reader's language. A
// student who typed the teacher's computer name otherwise meets a raw
// refusal in JSON and no way on. Programs (no HTML in their Accept) keep
// the JSON refusal that they can read.

#include <string>
#include <string_view>

struct HostRefusal {
  std::string contentType;
  std::string body;
};

// The refusal for a request with these Accept and Accept-Language headers
// that came in on `localAddress`:`localPort` (the address the student's
// machine reached, so the one to use).
HostRefusal HostRefusalFor(std::string_view accept,
                           std::string_view acceptLanguage,
                           std::string_view localAddress, int localPort);

// The language of the reader among those the pages speak ("fr", "en"), from
// an Accept-Language header: the first listed one spoken here, English when
// none is.
std::string_view BrowserLanguage(std::string_view acceptLanguage);
