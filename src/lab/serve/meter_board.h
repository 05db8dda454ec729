#pragma once
// What the classroom overview knows of the meters publishing under a
// pattern of prefixes: for each prefix its status, its session's facts and
// its latest reading, taken from the broker's messages. Only well-formed
// messages count, and only their known keys are kept, so that nothing a
// stranger publishes reaches the page as it was sent; the meters and the
// sizes kept are bounded whatever is published.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMostMeters = 200;
inline constexpr std::size_t kMostPayloadBytes = 4096;

class MeterBoard {
 public:
  using Clock = std::chrono::steady_clock;

  // `pattern`: the prefixes' pattern, levels of which may be '+'.
  explicit MeterBoard(std::string pattern, std::size_t mostMeters = kMostMeters)
      : pattern_(std::move(pattern)), mostMeters_(mostMeters) {}

  struct Event {
    std::string name;  // "reading" or "meter"
    std::string json;
  };
  struct Outcome {
    std::vector<Event> events;  // for the viewers, in order
    std::string warning;        // once: a meter past the bound was ignored
  };
  // A message from the broker; nothing when it is none of a meter's.
  Outcome Received(std::string_view topic, std::string_view payload,
                   Clock::time_point now);

  // The meters, sorted by prefix: [{prefix, status, session, reading,
  // age_s}].
  std::string MetersJson(Clock::time_point now);
  // A "meter" event for each meter, which brings a new viewer up to date.
  std::vector<std::string> OpeningEvents(Clock::time_point now);

 private:
  struct Meter {
    std::optional<std::string> status;  // "online" or "offline"
    std::optional<nlohmann::json> session;
    std::optional<nlohmann::json> reading;
    Clock::time_point readingTime;
  };
  static nlohmann::json MeterObject(const std::string& prefix,
                                    const Meter& meter, Clock::time_point now);
  // The meter of a prefix, made when there is room; none past the bound.
  Meter* MeterOf(const std::string& prefix, Outcome& outcome);

  std::mutex mutex_;
  std::string pattern_;
  std::size_t mostMeters_;
  std::map<std::string, Meter> meters_;
  bool warned_ = false;
};

// JSON as the page gets it: any byte that is not UTF-8 replaced.
std::string PageJson(const nlohmann::json& value);
