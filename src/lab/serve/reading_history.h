#pragma once
// The session's readings so far, for a page that opens late or comes back:
// a store of bounded size whatever the session's length. When it is full,
// every second reading is let go and from then on only every second one is
// kept, and so on: the whole session stays in it, evenly thinned, rather
// than its last hours only, so that the chart's "all" still shows how the
// session began. The page's own stream of events gives the newest readings
// at their full pace.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lab/acquisition/log_format.h"

// A day of readings at one a second.
inline constexpr std::size_t kMostHistoryReadings = 86'400;

class ReadingHistory {
 public:
  // `capacity`: the most readings held, at least 2.
  explicit ReadingHistory(std::size_t capacity = kMostHistoryReadings);

  void Add(const LogRow& row);

  // The readings held, oldest first, as one object of lists, one per key:
  // {"step":1,"seq":[..],"elapsed_s":[..],"ph":[..],"mv":[..],"temp_c":[..],
  // "stable":[..]}, null where a value is missing; "step" is how many
  // readings of the session each kept one stands for.
  std::string Json() const;

  std::size_t Size() const { return kept_.size(); }
  std::size_t Capacity() const { return capacity_; }

 private:
  // What the chart needs of a reading, compact: a missing value is a bit of
  // `present`, not a wider optional.
  struct Kept {
    std::uint64_t seq = 0;
    double elapsedSeconds = 0;
    std::array<double, kLabChannelCount> values{};
    std::uint8_t present = 0;  // bit per channel
    std::int8_t stable = -1;   // -1: unknown, 0: no, 1: yes
  };

  std::size_t capacity_;
  std::vector<Kept> kept_;
  std::uint64_t step_ = 1;     // every step_-th reading is kept
  std::uint64_t arrived_ = 0;  // readings given so far
};
