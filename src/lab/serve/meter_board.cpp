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
  // A number's range: what the meter can show, or far beyond any real
  // session's figure; outside it the value is ignored and counted.
  double least = 0, most = 0;
};

// A reading's keys, as log --format ndjson writes them. The meter reads pH
// -2 to 16, mV -2000 to 2000 and temperatures of water, -30 to 130 degC.
const KnownKey kReadingKeys[] = {
    {"seq", Kind::Count},
    {"time", Kind::Text},
    {"elapsed_s", Kind::Number, 0, 1e9},
    {"ph", Kind::Number, -2, 16},
    {"mv", Kind::Number, -2000, 2000},
    {"temp_c", Kind::Number, -30, 130},
    {"status", Kind::Text},
    {"latency_ms", Kind::Number, 0, 1e6},
    {"stable", Kind::Flag},
};
// What a reading must have one of to be one.
const char* const kMeasureKeys[] = {"ph", "mv", "temp_c"};

// A session's start object's keys that the overview shows.
const KnownKey kSessionKeys[] = {
    {"port", Kind::Text},   {"note", Kind::Text},
    {"start", Kind::Text},  {"interval_s", Kind::Number, 0, 1e6},
    {"stable", Kind::Text},
};

enum class Fit { Yes, NotItsKind, OutOfRange };

Fit Fits(const nlohmann::json& value, const KnownKey& known) {
  switch (known.kind) {
    case Kind::Number: {
      if (!value.is_number()) return Fit::NotItsKind;
      const double number = value.get<double>();
      return std::isfinite(number) && number >= known.least &&
                     number <= known.most
                 ? Fit::Yes
                 : Fit::OutOfRange;
    }
    case Kind::Count:
      return value.is_number_unsigned() ? Fit::Yes : Fit::NotItsKind;
    case Kind::Text:
      return value.is_string() &&
                     value.get_ref<const std::string&>().size() <= kLongestText
                 ? Fit::Yes
                 : Fit::NotItsKind;
    case Kind::Flag:
      return value.is_boolean() ? Fit::Yes : Fit::NotItsKind;
  }
  return Fit::NotItsKind;
}

// The known keys of a JSON object that are of their kind (and range) or
// null, the rest dropped, those out of range counted in `outOfRange`; none
// when the payload is no JSON object within the bound.
template <std::size_t N>
std::optional<nlohmann::json> KnownFields(std::string_view payload,
                                          const KnownKey (&keys)[N],
                                          std::uint64_t& outOfRange) {
  if (payload.size() > kMostPayloadBytes) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  nlohmann::json kept = nlohmann::json::object();
  for (const KnownKey& known : keys) {
    const auto found = parsed.find(known.key);
    if (found == parsed.end()) continue;
    const Fit fit = found->is_null() ? Fit::Yes : Fits(*found, known);
    if (fit == Fit::Yes) kept[known.key] = *found;
    if (fit == Fit::OutOfRange) ++outOfRange;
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

void MeterBoard::LeaveOut(const std::string& prefix, Meter meter) {
  if (leftOut_.size() >= kMostLeftOut && leftOut_.count(prefix) == 0) {
    // The count stays bounded: the one heard from longest ago makes room.
    leftOut_.erase(std::min_element(leftOut_.begin(), leftOut_.end(),
                                    [](const auto& a, const auto& b) {
                                      return a.second.heard < b.second.heard;
                                    }));
  }
  meter.reading.reset();
  meter.readingHeld = false;
  leftOut_[prefix] = std::move(meter);
}

bool MeterBoard::MakeRoom(Clock::time_point now, Outcome& outcome) {
  // The quiet meter with the oldest reading (none is oldest of all), of
  // those alike the one heard from longest ago.
  auto quietest = meters_.end();
  const auto earlier = [](const Meter& a, const Meter& b) {
    const auto readAt = [](const Meter& m) {
      return m.reading ? m.readingTime : Clock::time_point::min();
    };
    return readAt(a) != readAt(b) ? readAt(a) < readAt(b) : a.heard < b.heard;
  };
  for (auto at = meters_.begin(); at != meters_.end(); ++at) {
    const Meter& meter = at->second;
    if (meter.reading && now - meter.readingTime < times_.quietAfter) continue;
    if (quietest == meters_.end() || earlier(meter, quietest->second)) {
      quietest = at;
    }
  }
  if (quietest == meters_.end()) return false;
  outcome.events.push_back(
      {"gone", PageJson(nlohmann::json{{"prefix", quietest->first}})});
  LeaveOut(quietest->first, std::move(quietest->second));
  meters_.erase(quietest);
  return true;
}

MeterBoard::Found MeterBoard::Find(const std::string& prefix, bool reads,
                                   Clock::time_point now, Outcome& outcome) {
  const auto found = meters_.find(prefix);
  if (found != meters_.end()) return {&found->second, true, false};
  const auto waiting = leftOut_.find(prefix);
  if (meters_.size() < mostMeters_ || (reads && MakeRoom(now, outcome))) {
    Meter& meter = meters_[prefix];
    if (waiting != leftOut_.end()) {
      meter = std::move(waiting->second);
      leftOut_.erase(waiting);
    }
    return {&meter, true, true};
  }
  if (!warned_) {
    warned_ = true;
    outcome.warning = fmt::format(
        "serve: more than {} meters publish under {}; the others are "
        "ignored",
        mostMeters_, pattern_);
  }
  if (waiting != leftOut_.end()) return {&waiting->second, false, false};
  LeaveOut(prefix, Meter{});
  return {&leftOut_[prefix], false, false};
}

void MeterBoard::SendReading(const std::string& prefix, Meter& meter,
                             Clock::time_point now, Outcome& outcome) {
  nlohmann::json event = *meter.reading;
  event["prefix"] = prefix;
  outcome.events.push_back({"reading", PageJson(event)});
  meter.readingSent = now;
  meter.readingHeld = false;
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
    std::optional<nlohmann::json> reading =
        KnownFields(payload, kReadingKeys, ignoredValues_);
    if (!reading ||
        std::none_of(std::begin(kMeasureKeys), std::end(kMeasureKeys),
                     [&](const char* key) { return reading->contains(key); })) {
      return outcome;
    }
    const Found found = Find(prefix, true, now, outcome);
    Meter& meter = *found.meter;
    meter.heard = now;
    if (!found.placed) return outcome;
    meter.reading = std::move(*reading);
    meter.readingTime = now;
    if (found.isNew) {
      outcome.events.push_back(
          {"meter", PageJson(MeterObject(prefix, meter, now))});
    }
    if (found.isNew || now - meter.readingSent >= times_.readingPace) {
      SendReading(prefix, meter, now, outcome);
    } else {
      meter.readingHeld = true;
    }
    return outcome;
  }
  if (leaf == "status") {
    if (payload != "online" && payload != "offline") return outcome;
    const Found found = Find(prefix, false, now, outcome);
    Meter& meter = *found.meter;
    meter.heard = now;
    if (meter.status == payload && !found.isNew) return outcome;
    meter.status = std::string(payload);
    if (found.placed) {
      outcome.events.push_back(
          {"meter", PageJson(MeterObject(prefix, meter, now))});
    }
    return outcome;
  }
  if (leaf == "session") {
    std::optional<nlohmann::json> session =
        KnownFields(payload, kSessionKeys, ignoredValues_);
    if (!session) return outcome;
    const Found found = Find(prefix, false, now, outcome);
    Meter& meter = *found.meter;
    meter.heard = now;
    if (meter.session == session && !found.isNew) return outcome;
    meter.session = std::move(*session);
    if (found.placed) {
      outcome.events.push_back(
          {"meter", PageJson(MeterObject(prefix, meter, now))});
    }
  }
  return outcome;
}

MeterBoard::Outcome MeterBoard::Tick(Clock::time_point now) {
  Outcome outcome;
  std::lock_guard lock(mutex_);
  // Without the broker no meter can be heard: none is forgotten for it.
  const bool forgets = link_ == Link::Connected || link_ == Link::Untold;
  for (auto at = meters_.begin(); at != meters_.end();) {
    Meter& meter = at->second;
    if (forgets && now - meter.heard >= times_.forgetAfter) {
      outcome.events.push_back(
          {"gone", PageJson(nlohmann::json{{"prefix", at->first}})});
      at = meters_.erase(at);
      continue;
    }
    if (meter.readingHeld && now - meter.readingSent >= times_.readingPace) {
      SendReading(at->first, meter, now, outcome);
    }
    ++at;
  }
  std::erase_if(leftOut_, [&](const auto& entry) {
    return forgets && now - entry.second.heard >= times_.forgetAfter;
  });
  std::string counts = CountsJsonLocked();
  if (counts != countsSent_ && now - countsSentAt_ >= times_.countsPace) {
    outcome.events.push_back({"board", counts});
    countsSent_ = std::move(counts);
    countsSentAt_ = now;
  }
  return outcome;
}

std::string MeterBoard::CountsJsonLocked() const {
  return PageJson(nlohmann::json{{"left_out", leftOut_.size()},
                                 {"ignored_values", ignoredValues_}});
}

void MeterBoard::NameBroker(std::string name) {
  std::lock_guard lock(mutex_);
  brokerName_ = std::move(name);
}

std::string MeterBoard::BrokerJsonLocked(Clock::time_point now) const {
  const char* state = link_ == Link::Connected ? "connected"
                      : link_ == Link::Lost    ? "lost"
                                               : "unreachable";
  const double seconds =
      std::chrono::duration<double>(now - linkSince_).count();
  // Seconds rather than a time of day: the page counts back from its own
  // clock, which may not agree with the server's.
  return PageJson(
      nlohmann::json{{"broker", brokerName_},
                     {"state", state},
                     {"for_s", std::round(std::max(seconds, 0.0) * 10) / 10}});
}

MeterBoard::Outcome MeterBoard::BrokerLink(bool connected,
                                           Clock::time_point now) {
  Outcome outcome;
  std::lock_guard lock(mutex_);
  const Link link = connected                  ? Link::Connected
                    : link_ == Link::Connected ? Link::Lost
                    : link_ == Link::Lost      ? Link::Lost
                                               : Link::Unreachable;
  if (link == link_) return outcome;
  if (link == Link::Connected && link_ != Link::Untold) {
    // The silence while the broker was away was none of the meters'.
    for (auto& entry : meters_) entry.second.heard = now;
    for (auto& entry : leftOut_) entry.second.heard = now;
  }
  link_ = link;
  linkSince_ = now;
  outcome.events.push_back({"broker", BrokerJsonLocked(now)});
  return outcome;
}

std::string MeterBoard::CountsJson() {
  std::lock_guard lock(mutex_);
  return CountsJsonLocked();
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
  events.push_back(EventText("board", CountsJsonLocked()));
  if (link_ != Link::Untold) {
    events.push_back(EventText("broker", BrokerJsonLocked(now)));
  }
  return events;
}
