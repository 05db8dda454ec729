// The live view's own rules, without a server: who may reach it by which
// name, who may control it, what a record may be called, and how a viewer
// that falls behind is let go, how much of a long session is kept for a
// page that opens late, and that no viewer waits on a change's slow work.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "lab/serve/access_rules.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/host_refusal.h"
#include "lab/serve/reading_history.h"
#include "lab/serve/serve_state.h"
#include "scratch_files.h"

namespace {

using namespace std::chrono_literals;

struct HostCase {
  const char* host;
  bool allowed;
};

TEST(ServeAccess, HostIsTheListenAddressLocalhostOrAnIpLiteral) {
  const ListenAddress listen{"127.0.0.1", 8210};
  const HostCase cases[] = {
      {"127.0.0.1:8210", true},
      {"127.0.0.1", true},
      {"localhost:8210", true},
      {"localhost", true},
      {"192.168.1.20:8210", true},  // a class's browsers, by the address
      {"[::1]:8210", true},
      {"[fe80::1]", true},
      // Names a stranger's DNS could point here (rebinding).
      {"evil.example:8210", false},
      {"localhost.evil.example:8210", false},
      {"127.0.0.1.nip.io:8210", false},
      {"LOCALHOST.:8210", false},
      {"", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:99999", false},
      {"127.0.0.1:8210:8210", false},
      {"256.0.0.1:8210", false},
      {"01.2.3.4", false},
      {"[evil.example]:8210", false},
      {"[::1", false},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, listen), c.allowed) << c.host;
  }
}

TEST(ServeAccess, OriginMustBeThePagesOwn) {
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1:8210", "127.0.0.1:8210"));
  const char* refused[] = {"http://evil.example",
                           "https://127.0.0.1:8210",
                           "http://127.0.0.1:8211",
                           "http://127.0.0.1:8210/",
                           "null",
                           ""};
  for (const char* origin : refused) {
    EXPECT_FALSE(OriginAllowed(origin, "127.0.0.1:8210")) << origin;
  }
  EXPECT_FALSE(OriginAllowed("http://", ""));
}

TEST(ServeAccess, TokensAreNewEachTimeAndComparedWhole) {
  const std::string token = NewAccessToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) tokens.insert(NewAccessToken());
  EXPECT_EQ(tokens.size(), 100u);

  EXPECT_TRUE(SameToken(token, token));
  EXPECT_FALSE(SameToken(token.substr(0, 31), token));
  EXPECT_FALSE(SameToken(token + "0", token));
  EXPECT_FALSE(SameToken("", token));
  EXPECT_FALSE(SameToken("", ""));  // a run always has a token
  std::string last = token;
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_FALSE(SameToken(last, token));
}

struct NameCase {
  const char* typed;
  const char* file;  // nullptr: refused
};

TEST(ServeAccess, RecordNamesAreFileNamesInTheFolderOnly) {
  const std::string longest(64, 'a');
  const NameCase cases[] = {
      {"class-3b", "class-3b.csv"},
      {"class-3b.csv", "class-3b.csv"},
      {"run_2.b", "run_2.b.csv"},
      {"a", "a.csv"},
      {longest.c_str(), nullptr},  // filled in below
      {"", nullptr},
      {".hidden", nullptr},
      {"..", nullptr},
      {"../etc/passwd", nullptr},
      {"a/b", nullptr},
      {"a\\b", nullptr},
      {"a b", nullptr},
      {"caf\xc3\xa9", nullptr},
      {"a\nb", nullptr},
  };
  for (const NameCase& c : cases) {
    const auto file = RecordFileName(c.typed);
    if (c.typed == longest.c_str()) {
      EXPECT_EQ(file, longest + ".csv");
    } else if (c.file == nullptr) {
      EXPECT_FALSE(file) << c.typed;
    } else {
      EXPECT_EQ(file, c.file) << c.typed;
    }
  }
  EXPECT_FALSE(RecordFileName(longest + "a"));
}

// The refusal of a computer's name speaks the browser's first language
// that the pages speak.
TEST(ServeAccess, BrowserLanguageIsTheFirstOneSpokenHere) {
  const struct {
    const char* header;
    const char* language;
  } cases[] = {
      {"fr-FR,fr;q=0.9,en-US;q=0.8,en;q=0.7", "fr"},
      {"FR-be", "fr"},
      {"de-DE,de;q=0.9,fr;q=0.8,en;q=0.7", "fr"},
      {"en-GB,fr;q=0.5", "en"},
      {"fr;q=0,en", "en"},  // French refused outright
      {"fr;q=0.0", "en"},
      {"de, it", "en"},
      {"", "en"},
      {"*", "en"},
      {",,;;", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrowserLanguage(c.header), c.language) << c.header;
  }
}

TEST(ServeAccess, ListenAddressIsAnIpv4AddressAndAPort) {
  const auto loopback = ReadListenAddress("127.0.0.1:8210");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->host, "127.0.0.1");
  EXPECT_EQ(loopback->port, 8210);
  EXPECT_TRUE(ReadListenAddress("0.0.0.0:8210"));
  EXPECT_EQ(ReadListenAddress("127.0.0.1:0")->port, 0);
  const char* refused[] = {"127.0.0.1",       "8210",
                           ":8210",           "localhost:8210",
                           "127.0.0.1:65536", "127.0.0.1:-1",
                           "127.0.0.1:08210", "1.2.3:8210",
                           "127.0.0.1:80a",   ""};
  for (const char* text : refused) {
    EXPECT_FALSE(ReadListenAddress(text)) << text;
  }
}

TEST(ServeEvents, ViewerStartsUpToDateThenGetsEachEventInOrder) {
  EventHub hub(8);
  const auto viewer = hub.Subscribe({"first\n\n"});
  hub.Publish("reading", "1");
  hub.Publish("reading", "2");
  std::string event;
  ASSERT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Event);
  EXPECT_EQ(event, "first\n\n");
  ASSERT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Event);
  EXPECT_EQ(event, EventText("reading", "1"));
  ASSERT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Event);
  EXPECT_EQ(event, EventText("reading", "2"));
  EXPECT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Idle);
}

// A viewer that stops reading is let go once its queue is full; the others
// and the publisher go on as before, and memory stays bounded.
TEST(ServeEvents, ViewerThatFallsBehindIsDroppedAndTheOthersGoOn) {
  EventHub hub(4);
  const auto stalled = hub.Subscribe({});
  const auto reading = hub.Subscribe({});
  std::string event;
  for (int i = 0; i < 10; ++i) {
    hub.Publish("reading", std::to_string(i));
    ASSERT_EQ(reading->Pop(0ms, event), EventQueue::Next::Event);
    EXPECT_EQ(event, EventText("reading", std::to_string(i)));
  }
  EXPECT_EQ(stalled->Pop(0ms, event), EventQueue::Next::Ended);
  EXPECT_EQ(hub.Viewers(), 1u);
}

TEST(ServeEvents, ClosingTheHubEndsEveryStreamAndLaterOnes) {
  EventHub hub(4);
  const auto viewer = hub.Subscribe({});
  hub.Close();
  std::string event;
  EXPECT_EQ(viewer->Pop(1s, event), EventQueue::Next::Ended);
  EXPECT_EQ(hub.Subscribe({})->Pop(1s, event), EventQueue::Next::Ended);
}

// However long the session, the history holds at most its capacity, and
// what it holds spans the whole session evenly: from the first reading to
// within one step of the newest, each list in step with the others.
TEST(ServeHistory, StaysWithinItsBoundAndSpansTheWholeSessionEvenly) {
  constexpr std::size_t kCapacity = 8;
  const std::uint64_t counts[] = {1, 7, 8, 9, 17, 1000, 4097};
  for (const std::uint64_t count : counts) {
    SCOPED_TRACE(count);
    ReadingHistory history(kCapacity);
    for (std::uint64_t seq = 1; seq <= count; ++seq) {
      LogRow row;
      row.seq = seq;
      row.elapsedSeconds = static_cast<double>(seq) / 10;
      row.values[0] = static_cast<double>(seq) + 0.25;
      if (seq % 3 != 0) row.values[1] = -static_cast<double>(seq);
      row.stable = seq % 2 == 0;
      history.Add(row);
      ASSERT_LE(history.Size(), kCapacity) << "after " << seq;
    }
    const nlohmann::json kept = nlohmann::json::parse(history.Json());
    const std::vector<std::uint64_t> seqs = kept["seq"];
    const std::uint64_t step = kept["step"];
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.front(), 1u);
    EXPECT_GT(seqs.back() + step, count);
    // Never thinned further than the bound asks.
    if (count >= kCapacity) {
      EXPECT_GE(seqs.size(), kCapacity / 2);
    }
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      const std::uint64_t seq = seqs[i];
      if (i > 0) {
        EXPECT_EQ(seq - seqs[i - 1], step);
      }
      EXPECT_EQ(kept["elapsed_s"][i], static_cast<double>(seq) / 10);
      EXPECT_EQ(kept["ph"][i], static_cast<double>(seq) + 0.25);
      if (seq % 3 == 0) {
        EXPECT_TRUE(kept["mv"][i].is_null());
      } else {
        EXPECT_EQ(kept["mv"][i], -static_cast<double>(seq));
      }
      EXPECT_TRUE(kept["temp_c"][i].is_null());
      EXPECT_EQ(kept["stable"][i], seq % 2 == 0);
    }
  }
}

// Slow work held until the test lets it go: a record write on a slow disk,
// or a long fit. Only the work started after Arm is held.
class HeldWork {
 public:
  void Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }

  // Called by the work, named for what it is.
  void Hold(const char* work) {
    std::unique_lock lock(mutex_);
    if (!armed_ || entered_) return;
    entered_ = work;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

  // The work held, once one is (none after a generous wait).
  const char* AwaitHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return entered_ != nullptr; });
    return entered_;
  }

  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  const char* entered_ = nullptr;
  bool released_ = false;
};

RecordedPoint PointAt(double volumeMl) {
  return {volumeMl, 3 + volumeMl, 200 - volumeMl, 25, "", 1};
}

void TakePointAt(ServeState& state, double volumeMl) {
  ASSERT_EQ(state.AskPoint(volumeMl).status, 202);
  ASSERT_TRUE(state.TakeJob());
  state.PointTaken(PointAt(volumeMl));
}

void TitrateTwoPoints(ServeState& state) {
  ASSERT_EQ(state.Titrate({}).status, 200);
  TakePointAt(state, 1);
  TakePointAt(state, 2);
}

struct HeldChangeCase {
  const char* change;
  const char* heldWork;
  void (*prepare)(ServeState& state);
  void (*run)(ServeState& state);
};

// A change that writes the record or analyses does so with the state's lock
// let go: while its work is held, a viewer's every request is answered, and
// with the state as it was before the change, none of it half made.
TEST(ServeState, ViewerIsAnsweredWhileAChangeWritesOrAnalyses) {
  const HeldChangeCase cases[] = {
      {"a sample in the log record", "record write",
       [](ServeState& state) {
         ASSERT_EQ(state.StartRecord("log.csv").status, 200);
       },
       [](ServeState& state) {
         LogRow row;
         row.seq = 1;
         row.values = {7, 0, 25};
         row.status = "ok";
         state.Sampled(row, "ok");
       }},
      {"a titration record's opening", "record write", TitrateTwoPoints,
       [](ServeState& state) { state.StartRecord("titration.csv"); }},
      {"a point in the titration record", "record write",
       [](ServeState& state) {
         ASSERT_EQ(state.Titrate({}).status, 200);
         ASSERT_EQ(state.StartRecord("titration.csv").status, 200);
         ASSERT_EQ(state.AskPoint(1).status, 202);
         ASSERT_TRUE(state.TakeJob());
       },
       [](ServeState& state) { state.PointTaken(PointAt(1)); }},
      {"a point's analysis", "analysis",
       [](ServeState& state) {
         TitrateTwoPoints(state);
         ASSERT_EQ(state.AskPoint(3).status, 202);
         ASSERT_TRUE(state.TakeJob());
       },
       [](ServeState& state) { state.PointTaken(PointAt(3)); }},
      {"an undo's analysis", "analysis",
       [](ServeState& state) {
         TitrateTwoPoints(state);
         TakePointAt(state, 3);
       },
       [](ServeState& state) { state.UndoPoint(); }},
  };
  for (const HeldChangeCase& c : cases) {
    SCOPED_TRACE(c.change);
    const ScratchDirectory records("serve-state");
    ServeSettings settings;
    settings.port = "/dev/ttyS0";
    settings.interval = 1s;
    settings.recordsFolder = records.Path();
    HeldWork held;
    ServeWork work;
    work.analyseTitration = [&held](const std::vector<RecordedPoint>& points,
                                    const TitrationConditions& conditions,
                                    const std::optional<std::string>& record) {
      held.Hold("analysis");
      return TitrationAnalysisJson(points, conditions, record);
    };
    work.writeRecord = [&held](RowOutput& output, std::string_view text,
                               std::string& error) {
      held.Hold("record write");
      return WriteWhole(output, text, error);
    };
    EventHub hub(64);
    ServeState state(settings, hub, work);
    c.prepare(state);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string before = state.StateJson(false);

    held.Arm();
    std::thread changing([&state, &c] { c.run(state); });
    const char* heldWork = held.AwaitHeld();
    EXPECT_STREQ(heldWork, c.heldWork);
    auto viewer = std::async(std::launch::async, [&state] {
      state.OpeningEvents();
      state.HistoryJson();
      state.RecordPath("log.csv");
      return state.StateJson(false);
    });
    const bool answered = viewer.wait_for(10s) == std::future_status::ready;
    held.Release();
    changing.join();
    EXPECT_TRUE(answered) << "a viewer waited on " << c.heldWork;
    EXPECT_EQ(viewer.get(), before);
    EXPECT_NE(state.StateJson(false), before);
  }
}

}  // namespace
