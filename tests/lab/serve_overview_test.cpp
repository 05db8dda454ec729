// phm210-lab serve --broker against a real Mosquitto: the overview lists
// every meter publishing under the pattern with its latest reading, its
// session and its status, tells its viewers of each reading with the
// meter's prefix, shows a killed session offline, and lets nothing but the
// known keys of well-formed messages through, for a bounded number of
// meters.

#include <gtest/gtest.h>
#include <httplib.h>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lab_session.h"
#include "mqtt_broker.h"
#include "run_program.h"
#include "serve_live.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Publishes as a test's own client, each message acknowledged (QoS 1)
// before the next, so that the broker hands them on in this order.
class TestPublisher {
 public:
  explicit TestPublisher(int port) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int id) {
      auto* publisher = static_cast<TestPublisher*>(self);
      {
        std::lock_guard lock(publisher->mutex_);
        publisher->acknowledged_.insert(id);
      }
      publisher->changed_.notify_all();
    });
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
      throw std::runtime_error("the test cannot reach its broker");
    }
  }
  ~TestPublisher() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
  }

  // At once, unacknowledged (QoS 0): a flood as fast as the client goes.
  void PublishQuickly(const std::string& topic, const std::string& payload) {
    ASSERT_EQ(mosquitto_publish(client_, nullptr, topic.c_str(),
                                static_cast<int>(payload.size()),
                                payload.data(), 0, false),
              MOSQ_ERR_SUCCESS);
  }

  void Publish(const std::string& topic, const std::string& payload,
               bool retained = false) {
    std::unique_lock lock(mutex_);
    int id = 0;
    ASSERT_EQ(mosquitto_publish(client_, &id, topic.c_str(),
                                static_cast<int>(payload.size()),
                                payload.data(), 1, retained),
              MOSQ_ERR_SUCCESS);
    ASSERT_TRUE(changed_.wait_for(lock, 20s, [&] {
      return acknowledged_.count(id) > 0;
    })) << topic;
  }

 private:
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> acknowledged_;
};

// A serve --broker run on a free port of the loopback.
class Overview {
 public:
  Overview(const std::string& url, const EnvironmentSettings& environment) {
    BackgroundOptions options;
    options.environment = environment;
    // No meter: the overview must not look for one.
    options.environment.emplace_back("COM2_DEVICE", "/dev/null/no-meter");
    run_ = std::make_unique<BackgroundRun>(
        BuiltProgram("phm210-lab"),
        std::vector<std::string>{"serve", "--broker", url, "--listen",
                                 "127.0.0.1:0"},
        options);
    port_ = std::stoi(AwaitOpenLine(*run_, "/")[0]);
  }

  BackgroundRun& Run() { return *run_; }

  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_read_timeout(30, 0);
    return client;
  }

  std::string MetersBody() const {
    const auto result = Client()->Get("/api/meters");
    return result && result->status == 200 ? result->body : "";
  }

  // The meters once `holds` is true of them (or the last seen).
  Json AwaitMeters(const std::function<bool(const Json&)>& holds) const {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    Json meters;
    while (std::chrono::steady_clock::now() < limit) {
      meters = Json::parse(MetersBody(), nullptr, false);
      if (meters.is_array() && holds(meters)) return meters;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the meters never came to hold: " << meters.dump();
    return meters;
  }

  struct Event {
    std::string name;
    Json data;
  };
  std::vector<Event> ReadEvents(
      const std::function<bool(const std::vector<Event>&)>& enough) const {
    std::vector<Event> events;
    std::string pending;
    const auto limit = std::chrono::steady_clock::now() + 30s;
    Client()->Get("/api/events", [&](const char* data, std::size_t length) {
      pending.append(data, length);
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;
           pending.erase(0, end + 2)) {
        const std::string block = pending.substr(0, end);
        if (block.rfind("event: ", 0) != 0) continue;
        const std::size_t newline = block.find('\n');
        events.push_back({block.substr(7, newline - 7),
                          Json::parse(block.substr(newline + 1 + 6))});
      }
      return !enough(events) && std::chrono::steady_clock::now() < limit;
    });
    return events;
  }

  ~Overview() {
    run_->Signal(SIGTERM);
    run_->Wait();
  }

 private:
  std::unique_ptr<BackgroundRun> run_;
  int port_ = 0;
};

const Json* MeterOf(const Json& meters, const std::string& prefix) {
  for (const Json& meter : meters) {
    if (meter.value("prefix", "") == prefix) return &meter;
  }
  return nullptr;
}

class OverviewRuns : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
    const auto environment = LocaleEnvironment(GetParam());
    if (!environment) GTEST_SKIP() << GetParam() << " cannot be had here";
    environment_ = *environment;
  }
  std::unique_ptr<BackgroundRun> Session(const SimulatedMeter& meter,
                                         const std::string& url) const {
    BackgroundOptions options;
    options.environment = environment_;
    return std::make_unique<BackgroundRun>(
        BuiltProgram("phm210-lab"),
        std::vector<std::string>{"--port", meter.DevicePath(), "log",
                                 "--interval", "100ms", "--note", "bench",
                                 "--publish", url},
        options);
  }
  EnvironmentSettings environment_;
};

std::string LocaleCaseName(const ::testing::TestParamInfo<std::string>& info) {
  return LocaleTestName(info.param);
}
INSTANTIATE_TEST_SUITE_P(Locales, OverviewRuns,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

TEST_P(OverviewRuns, EachSessionIsAMeterWithItsReadingAndAKilledOneIsOffline) {
  LocalBroker broker;
  Overview overview(broker.Url("lab/+"), environment_);
  SimulatedMeter first({"--ph", "7.01"});
  SimulatedMeter second({"--ph", "4.25"});
  auto bench1 = Session(first, broker.Url("lab/bench1"));
  auto bench2 = Session(second, broker.Url("lab/bench2"));

  const Json meters = overview.AwaitMeters([](const Json& meters) {
    return meters.size() == 2 && !meters[0]["reading"].is_null() &&
           !meters[1]["reading"].is_null() && meters[0]["status"] == "online" &&
           meters[1]["status"] == "online" && !meters[0]["session"].is_null() &&
           !meters[1]["session"].is_null();
  });
  ASSERT_EQ(meters.size(), 2u) << meters.dump();
  const struct {
    std::string prefix;
    const SimulatedMeter& meter;
    double ph;
  } expected[] = {{"lab/bench1", first, 7.01}, {"lab/bench2", second, 4.25}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].prefix);
    const Json& meter = meters[i];
    EXPECT_EQ(meter["prefix"], expected[i].prefix);
    EXPECT_EQ(meter["reading"]["ph"], expected[i].ph);
    EXPECT_EQ(meter["reading"]["status"], "ok");
    EXPECT_EQ(meter["session"]["port"], expected[i].meter.DevicePath());
    EXPECT_EQ(meter["session"]["note"], "bench");
    EXPECT_TRUE(meter["age_s"].is_number());
    EXPECT_LT(meter["age_s"].get<double>(), 10.0);
  }

  // A viewer learns of the meters first, then of each reading with its
  // meter's prefix.
  std::set<std::string> readFrom;
  const auto events =
      overview.ReadEvents([&](const std::vector<Overview::Event>& events) {
        if (!events.empty() && events.back().name == "reading") {
          readFrom.insert(events.back().data.value("prefix", ""));
        }
        return readFrom.size() == 2;
      });
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].name, "meter");
  EXPECT_EQ(events[0].data["prefix"], "lab/bench1");
  EXPECT_EQ(events[1].name, "meter");
  EXPECT_EQ(events[1].data["prefix"], "lab/bench2");
  EXPECT_EQ(readFrom, (std::set<std::string>{"lab/bench1", "lab/bench2"}));
  for (const auto& event : events) {
    if (event.name != "reading") continue;
    EXPECT_EQ(event.data["ph"],
              event.data["prefix"] == "lab/bench1" ? 7.01 : 4.25);
  }

  // The broker's last will speaks for a session that cannot.
  bench2->Signal(SIGKILL);
  bench2->Wait();
  const Json after = overview.AwaitMeters([](const Json& meters) {
    const Json* killed = MeterOf(meters, "lab/bench2");
    return killed != nullptr && (*killed)["status"] == "offline";
  });
  const Json* alive = MeterOf(after, "lab/bench1");
  ASSERT_NE(alive, nullptr);
  EXPECT_EQ((*alive)["status"], "online");
  bench1->Signal(SIGTERM);
  EXPECT_EQ(bench1->Wait(), 0) << bench1->Errors();
}

TEST(Overview, HostilePayloadsAreIgnoredAndOnlyKnownKeysPass) {
  if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
  LocalBroker broker;
  Overview overview(broker.Url("lab/+"), {});
  TestPublisher publisher(broker.Port());
  // A NUL inside: the payload is the whole array, not its text up to the NUL.
  constexpr char kWithNul[] = "{\"ph\": 7.0, \0 \"mv\": 1}";
  const std::string hostile[] = {
      "not json",
      "NaN",
      "{\"ph\": NaN}",
      "{\"ph\": 1e999}",
      "{}",
      "{\"seq\": 1, \"time\": \"now\"}",
      "[7.0]",
      "{\"ph\": \"<script>alert(1)</script>\"}",
      "{\"ph\": 7.0, \"pad\": \"" + std::string(8 * 1024, 'x') + "\"}",
      std::string(kWithNul, sizeof kWithNul - 1),
  };
  for (const std::string& payload : hostile) {
    publisher.Publish("lab/evil/reading", payload);
  }
  publisher.Publish("lab/evil/status", "hacked");
  publisher.Publish("lab/evil/session", "<html>");
  publisher.Publish("lab/evil/session", "[\"port\"]");
  publisher.Publish("lab/good/reading",
                    "{\"ph\": 6.5, \"status\": \"ok\", \"stable\": true, "
                    "\"mv\": \"12\", \"html\": \"<b>x</b>\", \"seq\": -3}");
  publisher.Publish("lab/good/session",
                    "{\"port\": \"/dev/ttyUSB0\", \"note\": 7, \"extra\": 1}");

  const Json meters = overview.AwaitMeters([](const Json& meters) {
    return !meters.empty() && !meters.back()["session"].is_null();
  });
  ASSERT_EQ(meters.size(), 1u) << meters.dump();
  EXPECT_EQ(meters[0]["prefix"], "lab/good");
  EXPECT_EQ(meters[0]["status"], nullptr);
  // A key of the wrong kind goes, as an unknown one does.
  EXPECT_EQ(meters[0]["reading"],
            Json::parse("{\"ph\": 6.5, \"status\": \"ok\", \"stable\": true}"));
  EXPECT_EQ(meters[0]["session"], Json::parse("{\"port\": \"/dev/ttyUSB0\"}"));
  const std::string body = overview.MetersBody();
  EXPECT_EQ(body.find('<'), std::string::npos) << body;
  EXPECT_EQ(body.find("extra"), std::string::npos) << body;
}

TEST(Overview, ServesItsPageViewOnlyToItsOwnHostNames) {
  if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
  LocalBroker broker;
  Overview overview(broker.Url("lab/+"), {});
  const auto client = overview.Client();
  const auto page = client->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("overview.js"), std::string::npos);
  // The single meter's page would wait for a meter that is not there.
  const auto single = client->Get("/app.js");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->status, 404);
  const auto rebound = client->Get("/api/meters", {{"Host", "lab.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  const auto posted = client->Post("/api/meters", "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  EXPECT_EQ(Json::parse(posted->body),
            Json::parse("{\"error\": \"the overview is view-only\", "
                        "\"code\": \"view-only\", \"values\": {}}"));
}

TEST(Overview, WaitsForABrokerStartedLaterAndSubscribesThen) {
  if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
  LocalBroker broker;
  broker.Stop();
  Overview overview(broker.Url("lab/+"), {});
  broker.Start();
  TestPublisher publisher(broker.Port());
  publisher.Publish("lab/late/status", "online", true);
  const Json meters = overview.AwaitMeters([](const Json& meters) {
    return meters.size() == 1 && meters[0]["status"] == "online";
  });
  EXPECT_EQ(meters[0]["prefix"], "lab/late");
  EXPECT_NE(overview.Run().Errors().find("; the overview waits for it\n"),
            std::string::npos)
      << overview.Run().Errors();
}

// The page is told whether the broker is there, and since when: from the
// start when it never answered, and when it goes; the meters keep their
// last state meanwhile, none blamed for the broker's silence.
TEST_P(OverviewRuns, ThePageHearsOfTheBrokerAwayAndTheMetersStay) {
  LocalBroker broker;
  broker.Stop();
  Overview overview(broker.Url("lab/+"), environment_);
  const auto lastBrokerState = [](const std::vector<Overview::Event>& events) {
    std::string state;
    for (const auto& event : events) {
      if (event.name == "broker") state = event.data.value("state", "");
    }
    return state;
  };
  std::vector<Overview::Event> events = overview.ReadEvents(
      [&](const auto& events) { return !lastBrokerState(events).empty(); });
  ASSERT_EQ(lastBrokerState(events), "unreachable");
  EXPECT_EQ(events.back().data["broker"],
            "127.0.0.1:" + std::to_string(broker.Port()));
  EXPECT_GE(events.back().data["for_s"].get<double>(), 0);

  broker.Start();
  {
    TestPublisher publisher(broker.Port());
    publisher.Publish("lab/a/status", "online", true);
    // Once subscribed again: a reading is not kept for later subscribers.
    overview.AwaitMeters([](const Json& meters) { return meters.size() == 1; });
    publisher.Publish("lab/a/reading", R"({"ph": 6.86})");
    overview.AwaitMeters([](const Json& meters) {
      return meters.size() == 1 && meters[0]["reading"].is_object();
    });
  }
  events = overview.ReadEvents([&](const auto& events) {
    return lastBrokerState(events) == "connected";
  });
  ASSERT_EQ(lastBrokerState(events), "connected");

  broker.Stop();
  events = overview.ReadEvents(
      [&](const auto& events) { return lastBrokerState(events) == "lost"; });
  ASSERT_EQ(lastBrokerState(events), "lost");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "meter");
  EXPECT_EQ(events.front().data["status"], "online");
  EXPECT_EQ(events.front().data["reading"]["ph"], 6.86);
}

TEST(Overview, MetersPastTheBoundAreIgnoredWithOneWarning) {
  if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
  LocalBroker broker;
  Overview overview(broker.Url("room/+/+"), {});
  TestPublisher publisher(broker.Port());
  for (int bench = 0; bench < 230; ++bench) {
    publisher.Publish("room/3/bench" + std::to_string(bench) + "/reading",
                      "{\"ph\": 7}");
  }
  // Deeper or shallower topics are no meter's of the pattern.
  publisher.Publish("room/3/reading", "{\"ph\": 7}");
  // The first meter again, last: the broker keeps one publisher's order,
  // so once its new reading shows, the overview has taken all the others.
  publisher.Publish("room/3/bench0/reading", "{\"ph\": 8}");
  const Json meters = overview.AwaitMeters([](const Json& meters) {
    return std::any_of(meters.begin(), meters.end(), [](const Json& meter) {
      if (!meter.is_object() || meter.value("prefix", "") != "room/3/bench0" ||
          !meter.contains("reading") || !meter["reading"].is_object()) {
        return false;
      }
      return meter["reading"].value("ph", 0.0) == 8.0;
    });
  });
  EXPECT_EQ(meters.size(), 200u);
  overview.Run().Signal(SIGTERM);
  EXPECT_EQ(overview.Run().Wait(), 0);
  EXPECT_EQ(Count(overview.Run().Errors(),
                  "serve: more than 200 meters publish under room/+/+; the "
                  "others are ignored\n"),
            1u)
      << overview.Run().Errors();
}

// A room flooded with made-up prefixes that only say "online": a real
// bench still finds a place, one of theirs, and the page is told how many
// are left out.
TEST(Overview, MadeUpPrefixesGiveTheirPlacesToARealBench) {
  if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
  LocalBroker broker;
  Overview overview(broker.Url("lab/+"), {});
  TestPublisher publisher(broker.Port());
  for (int fake = 0; fake < 200; ++fake) {
    publisher.Publish("lab/fake" + std::to_string(fake) + "/status", "online",
                      true);
  }
  overview.AwaitMeters([](const Json& meters) { return meters.size() == 200; });
  SimulatedMeter meter({"--ph", "6.50"});
  BackgroundRun bench(BuiltProgram("phm210-lab"),
                      {"--port", meter.DevicePath(), "log", "--interval",
                       "100ms", "--publish", broker.Url("lab/bench")});
  const Json meters = overview.AwaitMeters([](const Json& meters) {
    const Json* bench = MeterOf(meters, "lab/bench");
    return bench != nullptr && (*bench)["reading"].is_object() &&
           (*bench)["session"].is_object();
  });
  EXPECT_EQ(meters.size(), 200u);
  const Json* shown = MeterOf(meters, "lab/bench");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ((*shown)["reading"]["ph"], 6.5);
  // What it said while it waited for a place came with it.
  EXPECT_EQ((*shown)["status"], "online");
  EXPECT_EQ((*shown)["session"]["port"], meter.DevicePath());
  EXPECT_EQ(MeterOf(meters, "lab/fake0"), nullptr) << "the quietest goes";

  const auto events =
      overview.ReadEvents([](const std::vector<Overview::Event>& events) {
        return !events.empty() && events.back().name == "board";
      });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().data,
            Json::parse(R"({"left_out": 1, "ignored_values": 0})"));
  bench.Signal(SIGTERM);
  EXPECT_EQ(bench.Wait(), 0) << bench.Errors();
}

// 20,000 readings published in about a second reach a viewer as a few a
// second, the latest last; values outside the meter's range never reach
// it, and are counted.
TEST_P(OverviewRuns, AFloodOfReadingsIsPacedAndValuesOutOfRangeIgnored) {
  LocalBroker broker;
  Overview overview(broker.Url("lab/+"), environment_);
  TestPublisher publisher(broker.Port());
  for (const char* wild :
       {R"({"ph": 1e308})", R"({"ph": -3.5})", R"({"temp_c": -273.5})",
        R"({"ph": 7.5, "mv": 1e300})"}) {
    publisher.Publish("lab/wild/reading", wild);
  }
  overview.AwaitMeters([](const Json& meters) { return meters.size() == 1; });

  std::atomic<bool> opened{false};
  std::vector<Overview::Event> seen;
  Clock::time_point lastArrived;
  std::thread viewer([&] {
    seen = overview.ReadEvents([&](const std::vector<Overview::Event>& got) {
      if (!got.empty() && got.back().name == "board") opened = true;
      lastArrived = Clock::now();
      return !got.empty() && got.back().name == "reading" &&
             got.back().data.value("ph", 0.0) == 8.0;
    });
  });
  while (!opened) std::this_thread::sleep_for(10ms);
  const auto start = Clock::now();
  for (int i = 0; i < 20'000; ++i) {
    publisher.PublishQuickly("lab/flood/reading",
                             Json{{"seq", i}, {"ph", 7}}.dump());
  }
  publisher.Publish("lab/flood/reading", R"({"seq": 20000, "ph": 8})");
  viewer.join();
  const double seconds =
      std::chrono::duration<double>(lastArrived - start).count();
  std::size_t readings = 0;
  for (const auto& event : seen) {
    if (event.name != "reading") continue;
    ++readings;
    EXPECT_EQ(event.data["prefix"], "lab/flood");
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().data["seq"], 20'000);
  // Four a second, and the first at once.
  EXPECT_LE(readings, 4 * seconds + 2) << seconds << " s";

  const Json meters = overview.AwaitMeters(
      [](const Json& meters) { return meters.size() == 2; });
  const Json* wild = MeterOf(meters, "lab/wild");
  ASSERT_NE(wild, nullptr);
  EXPECT_EQ((*wild)["reading"], Json::parse(R"({"ph": 7.5})"));
  const auto counted =
      overview.ReadEvents([](const std::vector<Overview::Event>& events) {
        return !events.empty() && events.back().name == "board";
      });
  ASSERT_FALSE(counted.empty());
  EXPECT_EQ(counted.back().data["ignored_values"], 4);
}

TEST(Overview, NonsenseIsRefusedBeforeConnecting) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--broker", "mqtt://127.0.0.1:1/lab/#"},
       "phm210-lab: --broker: 'mqtt://127.0.0.1:1/lab/#' has '#' in its "
       "pattern; write '+' for each level that differs between meters (see "
       "phm210-lab --help)\n"},
      {{"--broker", "mqtt://127.0.0.1:1/lab+"},
       "phm210-lab: --broker: 'mqtt://127.0.0.1:1/lab+' has a '+' that is not "
       "a whole level (write lab/+, not lab+) (see phm210-lab --help)\n"},
      {{"--broker", "mqtt://127.0.0.1:1/lab//+"},
       "phm210-lab: --broker: 'mqtt://127.0.0.1:1/lab//+' has an empty level "
       "in its prefix (a '/' at an end or twice) (see phm210-lab --help)\n"},
      {{"--broker", "http://127.0.0.1/lab/+"},
       "phm210-lab: --broker: 'http://127.0.0.1/lab/+' is no broker URL "
       "(write mqtt://HOST[:PORT]/PREFIX or mqtts://...) (see phm210-lab "
       "--help)\n"},
      {{"--broker", "mqtt://127.0.0.1:1/lab/+", "--cafile", "/etc/hostname"},
       "phm210-lab: --cafile: only a TLS broker (mqtts://) takes one (see "
       "phm210-lab --help)\n"},
      {{"--broker", "mqtt://127.0.0.1:1/lab/+", "--interval", "1s"},
       "phm210-lab: --interval excludes --broker (see phm210-lab --help)\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.arguments[1]);
    RunOptions options;
    options.arguments = {"serve"};
    options.arguments.insert(options.arguments.end(), each.arguments.begin(),
                             each.arguments.end());
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrOutput, each.message);
    EXPECT_EQ(run.output, "");
  }
}

}  // namespace
