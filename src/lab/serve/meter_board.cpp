#include "lab/serve/meter_board.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lab/serve/event_hub.h"

namespace {

// The longest text of a field kept: far beyond a time, a status, a port's
// name or a note someone typed; longer ones are dropped.
constexpr std::size_t kLongestText = 256;
// Topics may be far longer; a prefix past this is no meter's.
constexpr std::size_t kLongestPrefix = 256;

enum class Kind { Number, Count, Text, Flag };

struct KnownKey {
  const char* key;
  Kind kind;
};

// A reading's keys, as log --format ndjson writes them.
const KnownKey kReadingKeys[] = {
    {"seq", Kind::Count},        {"time", Kind::Text},
    {"elapsed_s", Kind::Number}, {"ph", Kind::Number},
    {"mv", Kind::Number},        {"temp_c", Kind::Number},
    {"status", Kind::Text},      {"latency_ms", Kind::Number},
    {"stable", Kind::Flag},
};
// What a reading must have one of to be one.
const char* const kMeasureKeys[] = {"ph", "mv", "temp_c"};

// A session's start object's keys that the overview shows.
const KnownKey kSessionKeys[] = {
    {"port", Kind::Text},         {"note", Kind::Text},   {"start", Kind::Text},
    {"interval_s", Kind::Number}, {"stable", Kind::Text},
};

bool Fits(const nlohmann::json& value, Kind kind) {
  switch (kind) {
    case Kind::Number:
      return value.is_number() && std::isfinite(value.get<double>());
    case Kind::Count:
      return value.is_number_unsigned();
    case Kind::Text:
      return value.is_string() &&
             value.get_ref<const std::string&>().size() <= kLongestText;
    case Kind::Flag:
      return value.is_boolean();
  }
  return false;
}

// The known keys of a JSON object that are of their kind or null, the rest
// dropped; none when the payload is no JSON object within the bound.
template <std::size_t N>
std::optional<nlohmann::json> KnownFields(std::string_view payload,
                                          const KnownKey (&keys)[N]) {
  if (payload.size() > kMostPayloadBytes) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  nlohmann::json kept = nlohmann::json::object();
  for (const KnownKey& known : keys) {
    const auto found = parsed.find(known.key);
    if (found == parsed.end()) continue;
    if (found->is_null() || Fits(*found, known.kind)) kept[known.key] = *found;
  }
  return kept;
}

std::vector<std::string_view> Levels(std::string_view topic) {
  std::vector<std::string_view> levels;
  for (;;) {
    const std::size_t slash = topic.find('/');
    levels.push_back(topic.substr(0, slash));
    if (slash == std::string_view::npos) return levels;
    topic = topic.substr(slash + 1);
  }
}

// Whether `prefix` is one of the pattern's.
bool Matches(std::string_view pattern, std::string_view prefix) {
  const std::vector<std::string_view> wanted = Levels(pattern);
  const std::vector<std::string_view> given = Levels(prefix);
  if (wanted.size() != given.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != "+" && wanted[i] != given[i]) return false;
  }
  return true;
}

}  // namespace

std::string PageJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json MeterBoard::MeterObject(const std::string& prefix,
                                       const Meter& meter,
                                       Clock::time_point now) {
  nlohmann::json object = nlohmann::json::object();
  object["prefix"] = prefix;
  object["status"] = meter.status ? nlohmann::json(*meter.status) : nullptr;
  object["session"] = meter.session.value_or(nullptr);
  object["reading"] = meter.reading.value_or(nullptr);
  if (meter.reading) {
    const double age =
        std::chrono::duration<double>(now - meter.readingTime).count();
    // Tenths of a second: the page counts on from there.
    object["age_s"] = std::round(std::max(age, 0.0) * 10) / 10;
  } else {
    object["age_s"] = nullptr;
  }
  return object;
}

MeterBoard::Meter* MeterBoard::MeterOf(const std::string& prefix,
                                       Outcome& outcome) {
  const auto found = meters_.find(prefix);
  if (found != meters_.end()) return &found->second;
  if (meters_.size() >= mostMeters_) {
    if (!warned_) {
      warned_ = true;
      outcome.warning = fmt::format(
          "serve: more than {} meters publish under {}; the others are "
          "ignored",
          mostMeters_, pattern_);
    }
    return nullptr;
  }
  return &meters_[prefix];
}

MeterBoard::Outcome MeterBoard::Received(std::string_view topic,
                                         std::string_view payload,
                                         Clock::time_point now) {
  Outcome outcome;
  const std::size_t slash = topic.rfind('/');
  if (slash == std::string_view::npos || slash > kLongestPrefix) {
    return outcome;
  }
  const std::string prefix(topic.substr(0, slash));
  const std::string_view leaf = topic.substr(slash + 1);
  if (!Matches(pattern_, prefix)) return outcome;

  std::lock_guard lock(mutex_);
  if (leaf == "reading") {
    std::optional<nlohmann::json> reading = KnownFields(payload, kReadingKeys);
    if (!reading ||
        std::none_of(std::begin(kMeasureKeys), std::end(kMeasureKeys),
                     [&](const char* key) { return reading->contains(key); })) {
      return outcome;
    }
    const bool known = meters_.count(prefix) > 0;
    Meter* meter = MeterOf(prefix, outcome);
    if (meter == nullptr) return outcome;
    meter->reading = *reading;
    meter->readingTime = now;
    if (!known) {
      outcome.events.push_back(
          {"meter", PageJson(MeterObject(prefix, *meter, now))});
    }
    nlohmann::json event = *reading;
    event["prefix"] = prefix;
    outcome.events.push_back({"reading", PageJson(event)});
    return outcome;
  }
  if (leaf == "status") {
    if (payload != "online" && payload != "offline") return outcome;
    Meter* meter = MeterOf(prefix, outcome);
    if (meter == nullptr || meter->status == payload) return outcome;
    meter->status = std::string(payload);
    outcome.events.push_back(
        {"meter", PageJson(MeterObject(prefix, *meter, now))});
    return outcome;
  }
  if (leaf == "session") {
    std::optional<nlohmann::json> session = KnownFields(payload, kSessionKeys);
    if (!session) return outcome;
    Meter* meter = MeterOf(prefix, outcome);
    if (meter == nullptr || meter->session == session) return outcome;
    meter->session = std::move(*session);
    outcome.events.push_back(
        {"meter", PageJson(MeterObject(prefix, *meter, now))});
  }
  return outcome;
}

std::string MeterBoard::MetersJson(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [prefix, meter] : meters_) {
    list.push_back(MeterObject(prefix, meter, now));
  }
  return PageJson(list);
}

std::vector<std::string> MeterBoard::OpeningEvents(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> events;
  for (const auto& [prefix, meter] : meters_) {
    events.push_back(
        EventText("meter", PageJson(MeterObject(prefix, meter, now))));
  }
  return events;
}
