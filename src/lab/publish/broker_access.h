#pragma once
// What publishing and the overview share about a broker before connecting:
// its address and account as checked from the command line, and how the
// first connection went.

#include <optional>
#include <string>

#include "lab/publish/publish_target.h"

struct BrokerAccess {
  PublishTarget target;                  // the subscriber's prefix is a pattern
  std::string cafile;                    // empty: the system's authorities
  std::optional<BrokerAccount> account;  // none: anonymous
};

// A broker's options as typed, before they are checked.
struct BrokerOptions {
  std::string url;
  std::string cafile;
  std::string credentialsPath;  // empty: the environment's, or none
};

enum class BrokerStart {
  Connected,    // the broker took the login
  Unreachable,  // no answer yet: it is tried again and again
  Refused,      // it answered no (login, TLS): no use trying again
};

// Which kind of URL the option takes.
enum class BrokerRole { Publisher, Subscriber };

// Checks the options (the URL as `option` takes it, the authority file) and
// reads the credentials: the file, else PHM210_MQTT_USERNAME and
// PHM210_MQTT_PASSWORD, else none. Returns why they are nonsense, as a
// message that starts with the option, or empty.
std::string ReadBrokerAccess(const BrokerOptions& options, BrokerRole role,
                             const char* option, BrokerAccess& access);
