// The live view end to end: `phm210-lab serve` on the simulated meter, seen
// and driven as the page does, over HTTP.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "lab_session.h"
#include "scratch_files.h"
#include "serve_live.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A still meter and a short window keep each point well under a second.
const std::vector<std::string> kQuick = {"--interval", "100ms", "--stable",
                                         "0.02/0.3s"};

class ServeTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch_{"serve"};
  std::string control_ = scratch_ / "control";
  SimulatedMeter meter_{{"--control", control_}};

  void Tell(const std::string& line) { meter_.Control(line); }
};

TEST_F(ServeTest, StateFollowsTheMeter) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  Tell("ph 4.52");
  Tell("mv 118");
  Tell("temp 21");
  // A sample whose time passed while the one before took long (a loaded
  // machine) is "skipped": the one awaited is read.
  const json state = AwaitState(serve, [](const json& state) {
    const json& reading = state["reading"];
    return reading.is_object() && reading["ph"] == 4.52 &&
           reading["mv"] == 118 && reading["temp_c"] == 21 &&
           reading["status"] == "ok";
  });
  EXPECT_EQ(state["meter"], "ok");
  EXPECT_EQ(state["mode"], "watch");
  EXPECT_EQ(state["session"]["channels"], json({"ph", "mv", "temp_c"}));
  EXPECT_EQ(state["session"]["interval_s"], 0.1);
  EXPECT_EQ(state["session"]["port"], meter_.DevicePath());
  EXPECT_EQ(state["reading"]["status"], "ok");
  EXPECT_TRUE(state["age_s"].is_number());
  // The token makes a viewer a controller; without it the page only shows.
  EXPECT_EQ(state["control"], false);
  EXPECT_EQ(serve.State(true)["control"], true);
}

// The page says whether the meter answers: silent, back, garbled, and
// unplugged; while it is silent, the last value it gave and how old it is.
TEST_F(ServeTest, MeterThatStopsAnsweringOrGoesAwayIsSaid) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  auto meterIs = [&serve](const char* word) {
    return AwaitState(serve, [word](const json& state) {
      return state["meter"] == word;
    })["meter"];
  };
  EXPECT_EQ(meterIs("ok"), "ok");
  const json answering = serve.State();
  EXPECT_EQ(answering["last_value"], answering["reading"]);
  EXPECT_EQ(answering["last_value_age_s"], answering["age_s"]);
  Tell("silent 1");
  EXPECT_EQ(meterIs("not-answering"), "not-answering");
  const json silent = AwaitState(serve, [](const json& state) {
    return state["last_value_age_s"].is_number() &&
           state["last_value_age_s"] > state["age_s"];
  });
  EXPECT_EQ(silent["reading"]["status"], "no-reply");
  EXPECT_TRUE(silent["reading"]["ph"].is_null());
  EXPECT_EQ(silent["last_value"]["status"], "ok");
  EXPECT_EQ(silent["last_value"]["ph"], 7);
  EXPECT_LT(silent["last_value"]["seq"], silent["reading"]["seq"]);
  Tell("silent 0");
  EXPECT_EQ(meterIs("ok"), "ok");
  // Replies that come but cannot be read are not silence.
  Tell("garble 1");
  EXPECT_EQ(meterIs("unreadable"), "unreadable");
  const json garbled = serve.State();
  EXPECT_EQ(garbled["reading"]["status"], "unreadable");
  EXPECT_EQ(garbled["last_value"]["ph"], 7);
  Tell("garble 0");
  EXPECT_EQ(meterIs("ok"), "ok");
  meter_.Kill();
  EXPECT_EQ(meterIs("port-lost"), "port-lost");
  EXPECT_EQ(serve.State()["reading"]["status"], "disconnected");
}

TEST_F(ServeTest, EventsBeginWithTheStatusAndFollowEachSampleInOrder) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  const std::vector<StreamEvent> events =
      ReadEvents(serve, [](const std::vector<StreamEvent>& events) {
        return std::count_if(events.begin(), events.end(),
                             [](const StreamEvent& event) {
                               return event.name == "reading";
                             }) >= 8;
      });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "status");
  EXPECT_EQ(events.front().data["meter"], "ok");
  const std::set<std::string> keys = {"seq",    "time",       "elapsed_s",
                                      "ph",     "mv",         "temp_c",
                                      "status", "latency_ms", "stable"};
  std::int64_t lastSeq = 0;
  std::size_t readings = 0;
  for (const StreamEvent& event : events) {
    if (event.name != "reading") continue;
    ++readings;
    std::set<std::string> seen;
    for (const auto& [key, value] : event.data.items()) seen.insert(key);
    EXPECT_EQ(seen, keys) << event.data.dump();
    const std::int64_t seq = event.data["seq"];
    EXPECT_GT(seq, lastSeq) << event.data.dump();
    lastSeq = seq;
    EXPECT_EQ(event.data["ph"], 7);
  }
  EXPECT_GE(readings, 8u);
}

// A page opened late scrolls back over the whole session: the history
// holds every reading an early page saw, the same and in the same order, and
// the readings since, none twice.
TEST_F(ServeTest, PageOpenedLateGetsTheEarlierReadingsInOrder) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  std::vector<json> early;
  std::size_t told = 0;
  const char* solutions[] = {"ph 3.5", "ph 4.25", "ph 6", "ph 9.75"};
  ReadEvents(serve, [&](const std::vector<StreamEvent>& events) {
    early.clear();
    for (const StreamEvent& event : events) {
      if (event.name == "reading") early.push_back(event.data);
    }
    // A new pH every few readings, so that order shows in the values.
    if (early.size() >= 3 * (told + 1) && told < std::size(solutions)) {
      Tell(solutions[told++]);
    }
    return early.size() >= 16;
  });
  ASSERT_GE(early.size(), 16u);

  const auto answer = serve.Client()->Get("/api/history");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  const json history = json::parse(answer->body);
  EXPECT_EQ(history["step"], 1);
  const std::vector<std::int64_t> seqs = history["seq"];
  for (const char* key : {"elapsed_s", "ph", "mv", "temp_c", "stable"}) {
    EXPECT_EQ(history[key].size(), seqs.size()) << key;
  }
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()) &&
              std::adjacent_find(seqs.begin(), seqs.end()) == seqs.end());
  ASSERT_FALSE(seqs.empty());
  EXPECT_EQ(seqs.front(), 1);
  std::set<double> phs;
  for (const json& reading : early) {
    SCOPED_TRACE(reading.dump());
    const auto at = std::find(seqs.begin(), seqs.end(), reading["seq"]);
    ASSERT_NE(at, seqs.end());
    const std::size_t i = static_cast<std::size_t>(at - seqs.begin());
    for (const char* key : {"elapsed_s", "ph", "mv", "temp_c", "stable"}) {
      EXPECT_EQ(history[key][i], reading[key]) << key;
    }
    phs.insert(reading["ph"].get<double>());
  }
  // The meter's changes are all there, so the comparison saw each.
  EXPECT_GE(phs.size(), 4u);
}

// The readings' stable mark goes by the criterion the points are taken by
// (here --stable's short window): once a point is taken, the readings say
// stable too, long before pH's own ten-second window could.
TEST_F(ServeTest, ReadingsAreStableByThePointsCriterion) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  ASSERT_EQ(serve
                .Control("/api/mode", {{"mode", "titration"},
                                       {"titrant_molar", nullptr},
                                       {"sample_ml", nullptr}})
                .first,
            200);
  ASSERT_EQ(serve.Control("/api/titration/point", {{"volume_ml", 1}}).first,
            202);
  const json taken = AwaitState(serve, [](const json& state) {
    return state["titration"]["points"].size() == 1;
  });
  const std::int64_t seqAtPoint = taken["reading"]["seq"];
  const json after = AwaitState(serve, [seqAtPoint](const json& state) {
    return state["reading"]["seq"].get<std::int64_t>() > seqAtPoint;
  });
  const json& reading = after["reading"];
  EXPECT_EQ(reading["stable"], true) << reading.dump();
  EXPECT_LT(reading["elapsed_s"].get<double>(), 9) << "too slow to tell";
}

// A point or a buffer whose readings never settle: the controls that must
// wait for it say what they wait for, and the page's Cancel gives the wait
// up at once, the problem said in the state.
TEST(ServeWaitTest, AWaitSaysWhatItWaitsForAndCanBeCancelled) {
  struct Case {
    const char* mode;
    json modeBody;
    const char* meterNoise;
    const char* ask;
    json askBody;
    const char* refusedControl;
    json refusedBody;
    const char* waiting;
    json refusal;  // the code and values the page translates
    const char* busyOf;
    const char* problem;
  };
  const json toWatch = {{"mode", "watch"}};
  const Case cases[] = {
      {"titration",
       {{"mode", "titration"},
        {"titrant_molar", nullptr},
        {"sample_ml", nullptr}},
       "ph:0.2",
       "/api/titration/point",
       {{"volume_ml", 5}},
       "/api/titration/undo",
       json::object(),
       "the point at 5 mL waits for a stable pH; cancel the wait or let it "
       "end first",
       {{"code", "point-waits"}, {"values", {{"volume_ml", 5}}}},
       "titration",
       "cancelled before the pH was stable"},
      {"electrode",
       {{"mode", "electrode"},
        {"buffers", "4.01,7.00"},
        {"buffer_set", nullptr}},
       "mv:20",
       "/api/electrode/next",
       json::object(),
       "/api/mode",
       toWatch,
       "buffer 1 waits for a stable potential and temperature; cancel the "
       "wait or let it end first",
       {{"code", "buffer-waits"}, {"values", {{"buffer", 1}}}},
       "electrode",
       "cancelled before stable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDirectory scratch("serve-cancel");
    SimulatedMeter meter({"--noise", c.meterNoise, "--seed", "5"});
    LiveServe serve(
        meter, scratch.Path(),
        {"--interval", "100ms", "--stable", "0.02/0.3s", "--timeout", "5m"});
    ASSERT_EQ(serve.Control("/api/mode", c.modeBody).first, 200);
    ASSERT_EQ(serve.Control(c.ask, c.askBody).first, 202);
    for (const auto& [path, body] :
         {std::pair(std::string(c.refusedControl), c.refusedBody),
          std::pair(std::string("/api/mode"), toWatch)}) {
      const auto [status, answer] = serve.Control(path, body);
      EXPECT_EQ(status, 409) << path;
      EXPECT_EQ(answer["error"], c.waiting) << path;
      EXPECT_EQ(answer["code"], c.refusal["code"]) << path;
      EXPECT_EQ(answer["values"], c.refusal["values"]) << path;
    }
    const int cancelled =
        serve.Control("/api/wait/cancel", json::object()).first;
    EXPECT_TRUE(cancelled == 200 || cancelled == 202) << cancelled;
    const auto start = std::chrono::steady_clock::now();
    const json state = AwaitState(serve, [&c](const json& state) {
      return !state[c.busyOf]["busy"].get<bool>();
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(state[c.busyOf]["problem"], c.problem) << state.dump();
    // With its code, which the page says in the reader's language.
    EXPECT_EQ(state[c.busyOf]["problem_code"], "wait-cancelled");
    EXPECT_EQ(state[c.busyOf]["problem_values"], json::object());
    const auto [status, answer] =
        serve.Control("/api/wait/cancel", json::object());
    EXPECT_EQ(status, 409);
    EXPECT_EQ(answer["error"], "no point or buffer waits to become stable");
    EXPECT_EQ(serve.Control("/api/mode", toWatch).first, 200);
  }
}

// A still solution whose last digit flickers, by pH's own criterion
// (0.01/10s): the page's point is taken once a window is seen, not after the
// whole time limit, and the readings then say stable too.
TEST(ServeFlickerTest, APointIsTakenAndMarkedStableDespiteAFlickeringDigit) {
  ScratchDirectory scratch("serve-flicker");
  SimulatedMeter meter({"--ph", "7", "--noise", "ph:0.004", "--seed", "11"});
  LiveServe serve(meter, scratch.Path(),
                  {"--interval", "200ms", "--timeout", "5m"});
  ASSERT_EQ(serve
                .Control("/api/mode", {{"mode", "titration"},
                                       {"titrant_molar", nullptr},
                                       {"sample_ml", nullptr}})
                .first,
            200);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(serve.Control("/api/titration/point", {{"volume_ml", 1}}).first,
            202);
  const json taken = AwaitState(serve, [](const json& state) {
    return state["titration"]["points"].size() == 1;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
  const std::int64_t seqAtPoint = taken["reading"]["seq"];
  const json after = AwaitState(serve, [seqAtPoint](const json& state) {
    return state["reading"]["seq"].get<std::int64_t>() > seqAtPoint;
  });
  EXPECT_EQ(after["reading"]["stable"], true) << after["reading"].dump();
}

struct ElectrodeCase {
  const char* buffers;      // as the page sends them
  std::size_t resultFrom;   // the buffer after which a result stands
  bool endsAfterLast;       // named buffers: no buffer after the last
  const char* pendingName;  // the name of a buffer not yet measured
};

// An electrode check driven from the page: each buffer measured on request
// once its mV and temperature are stable, and the result, the object
// `electrode --format json` gives, after the last named buffer, or from the
// second recognised one on.
TEST(ServeElectrodeTest, BuffersOneByOneGiveTheElectrodesResult) {
  const ElectrodeCase cases[] = {{"4.01,7.00,10.01", 2, true, "7.00"},
                                 {"auto", 1, false, "?"}};
  for (const ElectrodeCase& c : cases) {
    SCOPED_TRACE(c.buffers);
    ScratchDirectory scratch("serve-electrode");
    const std::string control = scratch / "control";
    SimulatedMeter meter({"--control", control, "--electrode", "97:8"});
    LiveServe serve(meter, scratch.Path(), kQuick);
    ASSERT_EQ(serve
                  .Control("/api/mode", {{"mode", "electrode"},
                                         {"buffers", c.buffers},
                                         {"buffer_set", nullptr}})
                  .first,
              200);
    json state = serve.State();
    EXPECT_EQ(state["mode"], "electrode");
    EXPECT_EQ(state["electrode"]["buffers"][0]["state"], "next");

    const char* buffers[] = {"4.01", "7.00", "10.01"};
    for (std::size_t i = 0; i < 3; ++i) {
      meter.Control(std::string("buffer ") + buffers[i]);
      ASSERT_EQ(serve.Control("/api/electrode/next", json::object()).first,
                202);
      state = AwaitState(serve, [i](const json& state) {
        return state["electrode"]["buffers"][i]["state"] == "done" &&
               !state["electrode"]["busy"].get<bool>();
      });
      const json& listed = state["electrode"]["buffers"];
      EXPECT_EQ(listed[i]["name"], buffers[i]);
      EXPECT_TRUE(listed[i]["mv"].is_number());
      if (i == 0) {
        EXPECT_EQ(listed[1]["name"], c.pendingName);
        EXPECT_EQ(listed[1]["state"], "next");
      }
      EXPECT_EQ(state["electrode"]["result"].is_object(), i >= c.resultFrom)
          << state.dump();
    }
    const json& result = state["electrode"]["result"];
    EXPECT_EQ(result["buffer_set"], "technical");
    EXPECT_NEAR(result["slope_percent"].get<double>(), 97, 2);
    EXPECT_NEAR(result["offset_mv"].get<double>(), 8, 2);
    EXPECT_EQ(result["verdict"], "good");
    EXPECT_EQ(result["buffers"].size(), 3u);
    if (c.endsAfterLast) {
      // The check is over: another buffer waits for the mode to be chosen
      // again.
      EXPECT_EQ(serve.Control("/api/electrode/next", json::object()).first,
                409);
    }
  }
}

class ServeLocaleTest : public ServeTest,
                        public ::testing::WithParamInterface<std::string> {};

// A titration driven from the page: each point taken once the pH is stable,
// the analysis once there are points enough, an undo, and the record whole
// on disk after a stop, in the locale's own numbers nowhere.
TEST_P(ServeLocaleTest, TitrationOverThePageGivesPointsAnalysisAndRecord) {
  const auto environment = LocaleEnvironment(GetParam());
  if (!environment) GTEST_SKIP() << "no locale " << GetParam();
  BackgroundOptions background;
  background.environment = *environment;
  LiveServe serve(meter_, scratch_.Path(), kQuick, background);

  EXPECT_EQ(serve
                .Control("/api/mode", {{"mode", "titration"},
                                       {"titrant_molar", 0.1},
                                       {"sample_ml", 25}})
                .first,
            200);
  const auto [started, answer] =
      serve.Control("/api/record/start", {{"name", "class-3b"}});
  EXPECT_EQ(started, 200) << answer.dump();
  EXPECT_EQ(answer["name"], "class-3b.csv");

  struct Step {
    double volumeMl;
    const char* solution;
    double ph;
  };
  const Step steps[] = {{0, "ph 3.02", 3.02},    {5, "ph 4.51", 4.51},
                        {9.5, "ph 6.2", 6.2},    {10, "ph 8.73", 8.73},
                        {10.5, "ph 10.9", 10.9}, {15, "ph 11.87", 11.87}};
  std::size_t taken = 0;
  for (const Step& step : steps) {
    Tell(step.solution);
    const auto [status, body] =
        serve.Control("/api/titration/point", {{"volume_ml", step.volumeMl}});
    ASSERT_EQ(status, 202) << body.dump();
    ++taken;
    const json state = AwaitState(serve, [taken](const json& state) {
      return state["titration"]["points"].size() == taken &&
             !state["titration"]["busy"].get<bool>();
    });
    const json& point = state["titration"]["points"].back();
    EXPECT_EQ(point["n"], taken);
    EXPECT_EQ(point["volume_ml"], step.volumeMl);
    EXPECT_EQ(point["ph"], step.ph);
  }
  json state = serve.State();
  const json& analysis = state["titration"]["analysis"];
  ASSERT_TRUE(analysis.is_object()) << state.dump();
  EXPECT_EQ(analysis["points"], 6);
  EXPECT_EQ(analysis["record"], "class-3b.csv");
  EXPECT_TRUE(analysis["equivalence_ml"].is_number()) << analysis.dump();
  EXPECT_NEAR(analysis["equivalence_ml"].get<double>(), 10, 0.5);

  // A point before the last one's volume is refused; an undo takes the last
  // one back from the state and the record alike.
  EXPECT_EQ(serve.Control("/api/titration/point", {{"volume_ml", 14}}).first,
            400);
  EXPECT_EQ(serve.Control("/api/titration/undo", json::object()).first, 200);
  state = serve.State();
  EXPECT_EQ(state["titration"]["points"].size(), 5u);
  EXPECT_EQ(state["records"], json({"class-3b.csv"}));

  serve.Run().Signal(SIGTERM);
  EXPECT_EQ(serve.Run().Wait(), 0) << serve.Run().Errors();
  const std::string record = FileBytes(scratch_ / "class-3b.csv");
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitWholeLines(record, lines)) << record;
  ASSERT_EQ(lines.size(), 4u + 5u) << record;
  EXPECT_EQ(lines[0], "volume_ml,ph,mv,temp_c,time,waited_s");
  EXPECT_EQ(lines[1].rfind("# phm210-lab ", 0), 0u);
  EXPECT_EQ(lines[2], "# port: " + meter_.DevicePath());
  EXPECT_EQ(lines[3].rfind("# start: ", 0), 0u);
  const char* rows[] = {"0,3.02,0,25,", "5,4.51,0,25,", "9.5,6.2,0,25,",
                        "10,8.73,0,25,", "10.5,10.9,0,25,"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[4 + i].rfind(rows[i], 0), 0u) << lines[4 + i];
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ServeLocaleTest,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

}  // namespace
