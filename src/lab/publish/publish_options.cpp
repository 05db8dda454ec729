// The publishing options, checked before anything is measured.

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/escaped_bytes.h"
#include "lab/common/number_text.h"
#include "lab/publish/broker_subscription.h"
#include "lab/publish/reading_publisher.h"
#include "platform/secret_file.h"

namespace {

// Far beyond any credentials file: a bigger one is some other file.
constexpr std::size_t kLargestCredentials = 64 * 1024;

std::string Echoed(std::string_view text) {
  constexpr std::size_t kMostShown = 80;
  return "'" + EscapedBytes(text.substr(0, kMostShown), '\'') +
         (text.size() > kMostShown ? "...'" : "'");
}

bool Readable(const std::string& path) {
  return std::ifstream(path, std::ios::binary).is_open();
}

// The account of the file, else of the environment, else none.
std::string ReadAccount(const std::string& path,
                        std::optional<BrokerAccount>& account) {
  if (!path.empty()) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "--credentials: " + Echoed(path) + " cannot be read";
    // A password that every user of the computer can read is no secret,
    // and the broker cannot tell who used it: refused, as ssh refuses such
    // a key, with the command that mends it.
    if (const std::optional<unsigned> mode = SecretFileOpenToOthers(path)) {
      return fmt::format(
          "--credentials: {} is open to other users (mode {:04o}); keep it "
          "to yourself with: chmod 600 {}",
          Echoed(path), *mode, Echoed(path));
    }
    std::string text(kLargestCredentials + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kLargestCredentials) {
      return "--credentials: " + Echoed(path) + " is too large for one";
    }
    BrokerAccount read;
    const std::string problem = ReadCredentialsText(text, read);
    if (!problem.empty())
      return "--credentials: " + Echoed(path) + " " + problem;
    account = read;
    return "";
  }
  const char* username = std::getenv("PHM210_MQTT_USERNAME");
  const char* password = std::getenv("PHM210_MQTT_PASSWORD");
  if (username == nullptr || *username == '\0') {
    if (password != nullptr) {
      return "PHM210_MQTT_PASSWORD is set without PHM210_MQTT_USERNAME";
    }
    return "";
  }
  account = BrokerAccount{username, password == nullptr ? "" : password};
  return "";
}

// Why --cafile cannot serve a broker's connection, or empty: the
// publishing and the overview take it alike.
std::string CafileProblem(const std::string& cafile, bool tls) {
  if (cafile.empty()) return "";
  if (!tls) return "--cafile: only a TLS broker (mqtts://) takes one";
  if (!Readable(cafile))
    return "--cafile: " + Echoed(cafile) + " cannot be read";
  return "";
}

}  // namespace

std::string ReadBrokerAccess(const BrokerOptions& options, BrokerRole role,
                             const char* option, BrokerAccess& access) {
  BrokerAccess read;
  const std::string urlProblem =
      role == BrokerRole::Publisher
          ? ReadPublishTarget(options.url, read.target)
          : ReadSubscribeTarget(options.url, read.target);
  if (!urlProblem.empty()) {
    return fmt::format("{}: {} {}", option, Echoed(options.url), urlProblem);
  }
  if (const std::string problem =
          CafileProblem(options.cafile, read.target.tls);
      !problem.empty()) {
    return problem;
  }
  read.cafile = options.cafile;
  if (const std::string problem =
          ReadAccount(options.credentialsPath, read.account);
      !problem.empty()) {
    return problem;
  }
  access = std::move(read);
  return "";
}

std::string ReadPublishOptions(const PublishOptions& options, Duration interval,
                               PublishRequest& request) {
  PublishRequest read;
  if (const std::string problem =
          ReadBrokerAccess(options, BrokerRole::Publisher, "--publish", read);
      !problem.empty()) {
    return problem;
  }
  read.spoolPath = options.spoolPath;
  if (options.spoolLimit.empty()) {
    // A day of samples: a night or a weekend's morning of outage at most
    // costs the oldest, never the session.
    const auto day =
        std::chrono::duration_cast<Duration>(std::chrono::hours(24));
    read.spoolLimit = interval.count() > 0
                          ? std::min<std::uint64_t>(
                                kMostSpooledSamples,
                                static_cast<std::uint64_t>(day / interval))
                          : kMostSpooledSamples;
    read.spoolLimit = std::max<std::uint64_t>(read.spoolLimit, 1);
  } else if (!ReadCount(options.spoolLimit, kMostSpooledSamples,
                        read.spoolLimit) ||
             read.spoolLimit == 0) {
    return fmt::format(
        "--spool-limit: {} is no number of samples (write a whole number "
        "from 1 to {})",
        Echoed(options.spoolLimit), kMostSpooledSamples);
  }
  if (!ReadDuration(options.drain, read.drain)) {
    return fmt::format(
        "--drain: {} is no duration (write one such as 10s, 500ms or 2m)",
        Echoed(options.drain));
  }
  read.haDiscovery = options.haDiscovery;
  request = std::move(read);
  return "";
}
