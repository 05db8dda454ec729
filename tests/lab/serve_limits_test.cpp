// What no viewer and no publisher can take from the others, without a
// server: the overview's board, which forgets silent meters, gives a place
// to a meter that reads before one that does not, holds a meter's readings
// to a pace and keeps values within the meter's range; and the connection
// caps, in all and for one address; and the history's text, built once
// for each change.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lab/serve/connection_threads.h"
#include "lab/serve/meter_board.h"
#include "lab/serve/serve_state.h"
#include "scratch_files.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = MeterBoard::Clock;

const Clock::time_point kStart = Clock::now();

std::vector<std::string> Prefixes(MeterBoard& board, Clock::time_point now) {
  std::vector<std::string> prefixes;
  for (const Json& meter : Json::parse(board.MetersJson(now))) {
    prefixes.push_back(meter["prefix"]);
  }
  return prefixes;
}

std::vector<std::string> Names(const MeterBoard::Outcome& outcome) {
  std::vector<std::string> names;
  for (const auto& event : outcome.events) names.push_back(event.name);
  return names;
}

TEST(MeterBoard, AReadingBenchTakesThePlaceOfTheQuietestSilentOne) {
  MeterBoard board("lab/+", 3);
  // Made-up prefixes that only say they are online, one long before.
  board.Received("lab/fake1/status", "online", kStart);
  board.Received("lab/fake2/status", "online", kStart + 1s);
  board.Received("lab/real1/reading", R"({"ph": 7})", kStart + 2s);

  // Status alone finds no place on a full board.
  MeterBoard::Outcome outcome =
      board.Received("lab/late/status", "online", kStart + 3s);
  EXPECT_TRUE(outcome.events.empty());
  EXPECT_EQ(outcome.warning,
            "serve: more than 3 meters publish under lab/+; the others are "
            "ignored");

  // A reading does: the one silent for longest goes, and what was heard of
  // the newcomer meanwhile comes with it.
  outcome = board.Received("lab/late/reading", R"({"ph": 6})", kStart + 4s);
  EXPECT_EQ(Names(outcome),
            (std::vector<std::string>{"gone", "meter", "reading"}));
  EXPECT_EQ(Json::parse(outcome.events[0].json)["prefix"], "lab/fake1");
  EXPECT_EQ(Json::parse(outcome.events[1].json)["status"], "online");
  EXPECT_EQ(outcome.warning, "");  // said once
  EXPECT_EQ(Prefixes(board, kStart + 4s),
            (std::vector<std::string>{"lab/fake2", "lab/late", "lab/real1"}));
  EXPECT_EQ(Json::parse(board.CountsJson())["left_out"], 1);

  // Meters that read within the quiet time keep their places.
  board.Received("lab/other/reading", R"({"ph": 5})", kStart + 5s);
  outcome = board.Received("lab/more/reading", R"({"ph": 5})", kStart + 6s);
  EXPECT_TRUE(outcome.events.empty());
  EXPECT_EQ(Prefixes(board, kStart + 6s),
            (std::vector<std::string>{"lab/late", "lab/other", "lab/real1"}));
  EXPECT_EQ(Json::parse(board.CountsJson())["left_out"], 3);

  // Once quiet long enough, a reading bench's place is free too.
  const Clock::time_point later = kStart + 6s + 61s;
  board.Received("lab/late/reading", R"({"ph": 6})", later);
  board.Received("lab/other/reading", R"({"ph": 5})", later);
  outcome = board.Received("lab/more/reading", R"({"ph": 5})", later);
  EXPECT_EQ(Names(outcome),
            (std::vector<std::string>{"gone", "meter", "reading"}));
  EXPECT_EQ(Json::parse(outcome.events[0].json)["prefix"], "lab/real1");
}

TEST(MeterBoard, MetersThatSayNothingAreForgottenAndTheCountsSent) {
  MeterBoard board("lab/+", 1);
  board.Received("lab/a/status", "online", kStart);
  board.Received("lab/b/status", "online", kStart + 1s);  // left out
  MeterBoard::Outcome outcome = board.Tick(kStart + 2s);
  ASSERT_EQ(Names(outcome), std::vector<std::string>{"board"});
  EXPECT_EQ(Json::parse(outcome.events[0].json),
            Json::parse(R"({"left_out": 1, "ignored_values": 0})"));
  // Nothing changed: nothing sent.
  EXPECT_TRUE(board.Tick(kStart + 5s).events.empty());

  // A meter that speaks again is not forgotten.
  board.Received("lab/a/status", "online", kStart + 500s);
  EXPECT_TRUE(board.Tick(kStart + 599s).events.empty());
  outcome = board.Tick(kStart + 601s);
  ASSERT_EQ(Names(outcome), std::vector<std::string>{"board"});
  EXPECT_EQ(Json::parse(outcome.events[0].json)["left_out"], 0);
  outcome = board.Tick(kStart + 1100s);
  ASSERT_EQ(Names(outcome), std::vector<std::string>{"gone"});
  EXPECT_EQ(Json::parse(outcome.events[0].json),
            Json::parse(R"({"prefix": "lab/a"})"));
  EXPECT_EQ(board.MetersJson(kStart + 1100s), "[]");
  // Its place is free for whoever comes.
  board.Received("lab/c/status", "online", kStart + 1101s);
  EXPECT_EQ(Prefixes(board, kStart + 1101s), std::vector<std::string>{"lab/c"});
}

TEST(MeterBoard, TheBrokerAwayIsSaidAndNoMeterIsForgottenForIt) {
  MeterBoard board("lab/+");
  board.NameBroker("class.local:1883");
  // A broker that never answered: said as such, from the first attempt.
  MeterBoard::Outcome outcome = board.BrokerLink(false, kStart);
  ASSERT_EQ(Names(outcome), std::vector<std::string>{"broker"});
  EXPECT_EQ(Json::parse(outcome.events[0].json),
            Json::parse(R"({"broker": "class.local:1883",
                            "state": "unreachable", "for_s": 0})"));
  // Told again without a change: nothing to send.
  EXPECT_TRUE(board.BrokerLink(false, kStart + 1s).events.empty());

  outcome = board.BrokerLink(true, kStart + 5s);
  ASSERT_EQ(Names(outcome), std::vector<std::string>{"broker"});
  EXPECT_EQ(Json::parse(outcome.events[0].json)["state"], "connected");
  board.Received("lab/a/reading", R"({"ph": 7.01})", kStart + 10s);
  board.Tick(kStart + 11s);  // the counts, sent once

  // Lost: a viewer that opens later hears since when, after the meters.
  EXPECT_EQ(Json::parse(
                board.BrokerLink(false, kStart + 20s).events[0].json)["state"],
            "lost");
  const std::vector<std::string> opening = board.OpeningEvents(kStart + 32s);
  ASSERT_EQ(opening.size(), 3u);
  EXPECT_NE(opening[0].find("event: meter"), std::string::npos);
  EXPECT_EQ(opening[2],
            "event: broker\ndata: "
            R"({"broker":"class.local:1883","for_s":12.0,"state":"lost"})"
            "\n\n");

  // An hour away: the meter keeps its place and its last reading.
  EXPECT_TRUE(board.Tick(kStart + 3600s).events.empty());
  EXPECT_EQ(Prefixes(board, kStart + 3600s), std::vector<std::string>{"lab/a"});
  // Back: its silence counts from the broker's return.
  board.BrokerLink(true, kStart + 3600s);
  EXPECT_TRUE(board.Tick(kStart + 4199s).events.empty());
  EXPECT_EQ(Names(board.Tick(kStart + 4200s)),
            std::vector<std::string>{"gone"});
}

TEST(MeterBoard, ReadingsGoToTheViewersAtAPaceTheLatestLast) {
  MeterBoard board("lab/+");
  int sent = 0;
  Json last;
  // 20,000 readings in one second.
  for (int i = 0; i < 20'000; ++i) {
    const auto now = kStart + std::chrono::microseconds(50 * i);
    const MeterBoard::Outcome outcome = board.Received(
        "lab/a/reading", Json{{"ph", 7}, {"seq", i}}.dump(), now);
    for (const auto& event : outcome.events) {
      if (event.name != "reading") continue;
      ++sent;
      last = Json::parse(event.json);
    }
    if (i % 400 == 0) {
      for (const auto& event : board.Tick(now).events) {
        if (event.name == "reading") ++sent;
      }
    }
  }
  EXPECT_GE(sent, 4);
  EXPECT_LE(sent, 5);
  // The one held back goes once the pace allows.
  const MeterBoard::Outcome outcome = board.Tick(kStart + 2s);
  ASSERT_EQ(Names(outcome), std::vector<std::string>{"reading"});
  EXPECT_EQ(Json::parse(outcome.events[0].json)["seq"], 19'999);
  EXPECT_EQ(Json::parse(board.MetersJson(kStart + 2s))[0]["reading"]["seq"],
            19'999);
}

TEST(MeterBoard, ValuesOutsideTheMetersRangeAreIgnoredAndCounted) {
  const struct {
    const char* payload;
    const char* kept;  // the reading on the board; "" when none
  } cases[] = {
      {R"({"ph": 1e308})", ""},
      {R"({"ph": -3.5})", ""},
      {R"({"ph": 16.01})", ""},
      {R"({"temp_c": -273.5})", ""},
      {R"({"mv": 2000.1})", ""},
      {R"({"ph": -2, "mv": 2000, "temp_c": 130})",
       R"({"ph": -2, "mv": 2000, "temp_c": 130})"},
      {R"({"ph": 16, "mv": -2000, "temp_c": -30})",
       R"({"ph": 16, "mv": -2000, "temp_c": -30})"},
      {R"({"ph": 7, "temp_c": 1e300, "latency_ms": -1})", R"({"ph": 7})"},
      {R"({"ph": 7, "elapsed_s": 1e12})", R"({"ph": 7})"},
  };
  std::uint64_t ignored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    MeterBoard board("lab/+");
    board.Received("lab/a/reading", c.payload, kStart);
    const Json meters = Json::parse(board.MetersJson(kStart));
    if (*c.kept == '\0') {
      EXPECT_EQ(meters, Json::array());
    } else {
      ASSERT_EQ(meters.size(), 1u);
      EXPECT_EQ(meters[0]["reading"], Json::parse(c.kept));
    }
    ignored += Json::parse(board.CountsJson())["ignored_values"].get<int>();
  }
  EXPECT_EQ(ignored, 8u);  // each value out of range, once
  MeterBoard board("lab/+");
  board.Received("lab/a/session", R"({"port": "x", "interval_s": 1e9})",
                 kStart);
  EXPECT_EQ(Json::parse(board.MetersJson(kStart))[0]["session"],
            Json::parse(R"({"port": "x"})"));
  EXPECT_EQ(Json::parse(board.CountsJson())["ignored_values"], 1);
}

// The history of a long session is megabytes of JSON: written out once for
// each new reading, and the same text given to every request meanwhile.
TEST(ServeHistory, TextIsBuiltOncePerReadingAndShared) {
  const ScratchDirectory records("serve-history");
  ServeSettings settings;
  settings.port = "/dev/ttyS0";
  settings.interval = 1s;
  settings.recordsFolder = records.Path();
  EventHub hub(16);
  ServeState state(settings, hub);
  LogRow row;
  row.status = "ok";
  row.values[0] = 7.0;
  for (std::uint64_t seq = 1; seq <= 3; ++seq) {
    row.seq = seq;
    row.elapsedSeconds = static_cast<double>(seq);
    state.Sampled(row, "ok");
  }
  const std::shared_ptr<const std::string> first = state.HistoryJson();
  EXPECT_EQ(Json::parse(*first)["seq"], Json::parse("[1, 2, 3]"));
  EXPECT_EQ(state.HistoryJson(), first) << "built again without a change";
  row.seq = 4;
  state.Sampled(row, "ok");
  const std::shared_ptr<const std::string> second = state.HistoryJson();
  EXPECT_NE(second, first);
  EXPECT_EQ(Json::parse(*second)["seq"], Json::parse("[1, 2, 3, 4]"));
  EXPECT_EQ(state.HistoryJson(), second);
}

// Holds every admitted connection until released.
struct HeldConnections {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::function<void()> Connection() {
    return [this] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return released; });
    };
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

TEST(ConnectionCaps, PastTheCapsConnectionsAreRefusedAndFreedPlacesTaken) {
  using Admission = ConnectionThreads::Admission;
  HeldConnections held;
  {
    ConnectionThreads threads({.total = 5, .perAddress = 2});
    const struct {
      const char* address;
      Admission admission;
    } cases[] = {
        {"10.0.0.1", Admission::Admitted},    {"10.0.0.1", Admission::Admitted},
        {"10.0.0.1", Admission::AddressFull}, {"10.0.0.2", Admission::Admitted},
        {"10.0.0.3", Admission::Admitted},    {"10.0.0.3", Admission::Admitted},
        {"10.0.0.4", Admission::ServerFull},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(threads.Start(c.address, held.Connection()), c.admission)
          << c.address;
    }
    held.Release();
    threads.WaitUntilAllEnded();
    EXPECT_EQ(threads.Start("10.0.0.1", [] {}), Admission::Admitted);
    EXPECT_EQ(threads.Start("10.0.0.1", [] {}), Admission::Admitted);
  }
}

// A connection's socket is closed once its place is free: a peer that sees
// the close and comes again at once is admitted, even at the cap.
TEST(ConnectionCaps, APlaceIsFreeBeforeItsConnectionIsClosed) {
  using Admission = ConnectionThreads::Admission;
  ConnectionThreads threads({.total = 1, .perAddress = 1});
  std::promise<Admission> comingAgain;
  auto admittedAgain = comingAgain.get_future();
  ASSERT_EQ(
      threads.Start(
          "10.0.0.1", [] {},
          [&] { comingAgain.set_value(threads.Start("10.0.0.1", [] {})); }),
      Admission::Admitted);
  EXPECT_EQ(admittedAgain.get(), Admission::Admitted);
  threads.WaitUntilAllEnded();
}

}  // namespace
