#pragma once
// What the classroom overview knows of the meters publishing under a
// pattern of prefixes: for each prefix its status, its session's facts and
// its latest reading, taken from the broker's messages. Only well-formed
// messages count, and only their known keys are kept, each of its kind and
// within the meter's range, so that nothing a stranger publishes reaches
// the page as it was sent; the meters and the sizes kept are bounded
// whatever is published.
//
// Nobody can take the board over: a meter that has said nothing for a
// while is forgotten; when the board is full, a meter that sends readings
// takes the place of one that has sent none for a while (made-up prefixes
// that only say "online" hold no place a real bench wants), and the page
// is told how many are left out; each meter's readings go to the viewers
// at most a few times a second, whatever rate they are published at.
//
// The board also knows whether the broker is there: the page tells the
// room when the broker is the reason nothing changes, and keeps each
// meter's last state rather than blaming the meters; no meter is forgotten
// for a silence that is the broker's.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMostMeters = 200;
inline constexpr std::size_t kMostPayloadBytes = 4096;
// Prefixes left out that are kept count of (and of which the status and
// session are kept, for when they find a place).
inline constexpr std::size_t kMostLeftOut = 1000;

struct BoardTimes {
  // A meter that said nothing for this long is forgotten.
  std::chrono::seconds forgetAfter{600};
  // A meter without a reading for this long gives its place to one that
  // sends readings, when the board is full.
  std::chrono::seconds quietAfter{60};
  // The least time between two readings of a meter sent to the viewers;
  // the latest one in between is sent once this has passed.
  std::chrono::milliseconds readingPace{250};
  // The least time between two "board" events (the counts).
  std::chrono::milliseconds countsPace{1000};
};

class MeterBoard {
 public:
  using Clock = std::chrono::steady_clock;

  // `pattern`: the prefixes' pattern, levels of which may be '+'.
  explicit MeterBoard(std::string pattern, std::size_t mostMeters = kMostMeters,
                      BoardTimes times = {})
      : pattern_(std::move(pattern)), mostMeters_(mostMeters), times_(times) {}

  struct Event {
    std::string name;  // "reading", "meter", "gone", "board" or "broker"
    std::string json;
  };
  struct Outcome {
    std::vector<Event> events;  // for the viewers, in order
    std::string warning;        // once: a meter past the bound was left out
  };
  // A message from the broker; nothing when it is none of a meter's.
  Outcome Received(std::string_view topic, std::string_view payload,
                   Clock::time_point now);
  // What time brings, to be called a few times a second: the meters
  // forgotten ("gone"), the latest readings held back by the pace, and the
  // counts when they changed ("board").
  Outcome Tick(Clock::time_point now);

  // The broker as the page names it: "host:port".
  void NameBroker(std::string name);
  // Whether the subscription holds a connection to the broker, told at the
  // start (with the time the first attempt began) and whenever it changes:
  // a "broker" event {"broker", "state": "connected", "unreachable" (never
  // reached yet) or "lost", "for_s": seconds in that state} when the state
  // changed. When it comes back, every meter's silence counts from then.
  Outcome BrokerLink(bool connected, Clock::time_point now);

  // The meters, sorted by prefix: [{prefix, status, session, reading,
  // age_s}].
  std::string MetersJson(Clock::time_point now);
  // {"left_out": prefixes heard of but left out (counted up to
  // kMostLeftOut), "ignored_values": values outside a meter's range so far}
  std::string CountsJson();
  // A "meter" event for each meter, then the "board" event and the
  // "broker" event (once the link was told): what brings a new viewer up to
  // date.
  std::vector<std::string> OpeningEvents(Clock::time_point now);

 private:
  struct Meter {
    std::optional<std::string> status;  // "online" or "offline"
    std::optional<nlohmann::json> session;
    std::optional<nlohmann::json> reading;
    Clock::time_point readingTime;  // of the latest reading
    Clock::time_point heard;        // the latest message of any kind
    Clock::time_point readingSent;  // the latest reading event
    bool readingHeld = false;       // a reading waits for the pace
  };
  struct Found {
    Meter* meter;  // never null
    bool placed;   // on the board, not left out
    bool isNew;    // placed by this message
  };
  static nlohmann::json MeterObject(const std::string& prefix,
                                    const Meter& meter, Clock::time_point now);
  // The meter of a prefix, on the board when there is room or it takes the
  // place of a quiet one (`reads`: the message is a reading), else among
  // those left out.
  Found Find(const std::string& prefix, bool reads, Clock::time_point now,
             Outcome& outcome);
  // Leaves out the meter quiet for longest, when one is quiet.
  bool MakeRoom(Clock::time_point now, Outcome& outcome);
  void LeaveOut(const std::string& prefix, Meter meter);
  void SendReading(const std::string& prefix, Meter& meter,
                   Clock::time_point now, Outcome& outcome);
  std::string CountsJsonLocked() const;
  std::string BrokerJsonLocked(Clock::time_point now) const;

  enum class Link { Untold, Unreachable, Connected, Lost };

  std::mutex mutex_;
  std::string pattern_;
  std::size_t mostMeters_;
  BoardTimes times_;
  std::map<std::string, Meter> meters_;
  std::map<std::string, Meter> leftOut_;
  std::uint64_t ignoredValues_ = 0;
  std::string countsSent_;
  Clock::time_point countsSentAt_;
  bool warned_ = false;
  std::string brokerName_;
  Link link_ = Link::Untold;
  Clock::time_point linkSince_;
};

// JSON as the page gets it: any byte that is not UTF-8 replaced.
std::string PageJson(const nlohmann::json& value);
