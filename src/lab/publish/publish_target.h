#pragma once
// Where a session publishes its readings: the broker named by a URL,
// mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX for TLS, and the
// account it logs in with. Read and checked before anything is measured.

#include <cstdint>
#include <string>
#include <string_view>

struct PublishTarget {
  bool tls = false;
  std::string host;    // a name, an IPv4 address or an IPv6 one without []
  int port = 0;        // 1883, or 8883 with TLS, when the URL gives none
  std::string prefix;  // the topics' first levels: PREFIX/reading, ...
};

// Reads the URL; returns why it is none (empty when it is one). The prefix
// may hold levels ("lab/bench-3") but no wildcard, empty level, control
// character or byte sequence that is not UTF-8.
std::string ReadPublishTarget(std::string_view url, PublishTarget& target);

// The same URL for a subscriber, whose prefix is a pattern of the meters'
// prefixes: it may hold MQTT's single-level wildcard '+' as whole levels
// ("school/+/+"), but not '#'.
std::string ReadSubscribeTarget(std::string_view url, PublishTarget& target);

struct BrokerAccount {
  std::string username;  // empty: no login
  std::string password;
};

// The text of a credentials file: "username NAME" and "password SECRET"
// lines, or one "NAME:SECRET" line. Returns why it is none (empty when it
// is one); the reason never quotes the password.
std::string ReadCredentialsText(std::string_view text, BrokerAccount& account);

// A name for the topics of Home Assistant's discovery, one per prefix: the
// prefix with every byte but letters, digits, '_' and '-' made '_', then '_'
// and 8 hex digits of a hash of the prefix as given.
std::string NodeIdOf(std::string_view prefix);
