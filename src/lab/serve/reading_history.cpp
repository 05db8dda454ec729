#include "lab/serve/reading_history.h"

#include <algorithm>
#include <cmath>

#include "lab/common/json_fields.h"

namespace {

// One list of the object: its key and each kept reading's value as text.
template <typename Entries, typename ValueText>
void AddList(std::string& text, std::string_view key, const Entries& entries,
             ValueText valueText) {
  text += ",\"";
  text += key;
  text += "\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += valueText(entries[i]);
  }
  text += ']';
}

}  // namespace

ReadingHistory::ReadingHistory(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 2)) {
  kept_.reserve(capacity_);
}

void ReadingHistory::Add(const LogRow& row) {
  const std::uint64_t index = arrived_++;
  if (index % step_ != 0) return;
  Kept& kept = kept_.emplace_back();
  kept.seq = row.seq;
  kept.elapsedSeconds = row.elapsedSeconds;
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    if (row.values[channel]) {
      kept.values[channel] = *row.values[channel];
      kept.present |= static_cast<std::uint8_t>(1u << channel);
    }
  }
  if (row.stable) kept.stable = *row.stable ? 1 : 0;
  if (kept_.size() < capacity_) return;
  // Full: the readings kept so far are the arrivals 0, step, 2 step, ...;
  // those at even places are the arrivals of twice the step.
  std::size_t to = 0;
  for (std::size_t from = 0; from < kept_.size(); from += 2) {
    kept_[to++] = kept_[from];
  }
  kept_.resize(to);
  step_ *= 2;
}

std::string ReadingHistory::Json() const {
  std::string text = "{\"step\":" + std::to_string(step_);
  AddList(text, "seq", kept_,
          [](const Kept& kept) { return std::to_string(kept.seq); });
  AddList(text, "elapsed_s", kept_, [](const Kept& kept) {
    // To the millisecond, as the reading's own elapsed_s.
    return JsonNumberText(std::round(kept.elapsedSeconds * 1000) / 1000);
  });
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    AddList(text, kLabChannels[channel].column, kept_,
            [channel](const Kept& kept) {
              return (kept.present & (1u << channel)) != 0
                         ? JsonNumberText(kept.values[channel])
                         : std::string("null");
            });
  }
  AddList(text, "stable", kept_, [](const Kept& kept) {
    return std::string(kept.stable < 0    ? "null"
                       : kept.stable == 1 ? "true"
                                          : "false");
  });
  return text + "}";
}
