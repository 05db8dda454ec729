// phm210-lab log --publish against the simulated meter and a real
// Mosquitto: every sample arrives once and in order, nothing is lost while
// the broker is away or after a kill, and the broker's refusals are said
// before measuring.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "lab_session.h"
#include "mqtt_broker.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  EXPECT_TRUE(SplitWholeLines(text, lines)) << "a line is cut: " << text;
  return lines;
}

std::uint64_t SeqOf(const std::string& payload) {
  const auto object = nlohmann::json::parse(payload, nullptr, false);
  return object.is_object() && object.contains("seq")
             ? object["seq"].get<std::uint64_t>()
             : 0;
}

// The seqs as first seen: QoS 1 may bring one twice after a reconnection,
// never one out of its place.
std::vector<std::uint64_t> FirstSeen(const std::vector<std::string>& payloads) {
  std::vector<std::uint64_t> seqs;
  std::set<std::uint64_t> seen;
  for (const std::string& payload : payloads) {
    const std::uint64_t seq = SeqOf(payload);
    if (seen.insert(seq).second) seqs.push_back(seq);
  }
  return seqs;
}

std::vector<std::uint64_t> OneTo(std::uint64_t last) {
  std::vector<std::uint64_t> seqs;
  for (std::uint64_t seq = 1; seq <= last; ++seq) seqs.push_back(seq);
  return seqs;
}

// The seqs of `wanted` that are not among `seqs`, for a failure's message.
std::string Missing(const std::vector<std::uint64_t>& seqs,
                    const std::vector<std::uint64_t>& wanted) {
  const std::set<std::uint64_t> seen(seqs.begin(), seqs.end());
  std::string missing;
  for (const std::uint64_t seq : wanted) {
    if (!seen.count(seq)) missing += std::to_string(seq) + " ";
  }
  return missing;
}

std::string RetainedPayload(const TopicWatcher::Seen& seen,
                            const std::string& topic) {
  for (const SeenMessage& message : seen) {
    if (message.topic == topic && message.retained) return message.payload;
  }
  return "(none)";
}

// A case under each test locale: messages follow it, published and
// recorded numbers never do.
class LabRuns : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    environment_ = LocaleEnvironment(GetParam());
    if (!environment_) GTEST_SKIP() << GetParam() << " cannot be had here";
  }
  RunResult Lab(const std::vector<std::string>& arguments,
                EnvironmentSettings extra = {}) const {
    RunOptions options;
    options.arguments = arguments;
    options.environment = *environment_;
    options.environment.insert(options.environment.end(), extra.begin(),
                               extra.end());
    options.environment.emplace_back("COM2_DEVICE", "/dev/null/no-meter");
    return RunProgram(BuiltProgram("phm210-lab"), options);
  }
  std::unique_ptr<BackgroundRun> LabInBackground(
      const std::vector<std::string>& arguments,
      bool stderrTerminal = false) const {
    BackgroundOptions options;
    options.environment = *environment_;
    options.stderrTerminal = stderrTerminal;
    return std::make_unique<BackgroundRun>(BuiltProgram("phm210-lab"),
                                           arguments, options);
  }
  std::optional<EnvironmentSettings> environment_;
  ScratchDirectory folder_{"publish"};
};

class Publishing : public LabRuns {
 protected:
  void SetUp() override {
    if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
    LabRuns::SetUp();
  }
};

std::string LocaleCaseName(const ::testing::TestParamInfo<std::string>& info) {
  return LocaleTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Locales, LabRuns,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);
INSTANTIATE_TEST_SUITE_P(Locales, Publishing,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

TEST_P(Publishing, EverySampleOnceInOrderAsTheNdjsonRecordHasIt) {
  LocalBroker broker;
  TopicWatcher watcher(broker.Port(), {"bench/#"});
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-12", "--count-up"});
  const std::string record = folder_ / "record.ndjson";
  const RunResult run =
      Lab({"--port", meter.DevicePath(), "log", "--interval", "0", "--count",
           "40", "--channels", "ph,mv,temp", "--format", "ndjson", "--output",
           record, "--note", "buffer 7", "--publish", broker.Url("bench")});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.stderrOutput.find("published: 40\n"), std::string::npos)
      << run.stderrOutput;
  ASSERT_TRUE(watcher.WaitFor([](const TopicWatcher::Seen& seen) {
    return !seen.empty() && seen.back().payload == "offline";
  })) << "no offline at the end";

  // The same bytes as the record's lines: its start object retained as the
  // session, each sample once as a reading.
  const std::vector<std::string> lines = Lines(FileBytes(record));
  ASSERT_EQ(lines.size(), 41u);
  const std::vector<std::string> samples(lines.begin() + 1, lines.end());
  EXPECT_EQ(watcher.Payloads("bench/reading"), samples);
  EXPECT_EQ(watcher.Payloads("bench/session"),
            std::vector<std::string>{lines.front()});
  EXPECT_EQ(watcher.Payloads("bench/status"),
            (std::vector<std::string>{"online", "offline"}));

  const TopicWatcher::Seen retained = RetainedMessages(broker.Port(), "#");
  EXPECT_EQ(RetainedPayload(retained, "bench/status"), "offline");
  EXPECT_EQ(RetainedPayload(retained, "bench/session"), lines.front());
  EXPECT_EQ(retained.size(), 2u) << "readings are never retained";
}

TEST_P(Publishing, BrokerAwayMidSessionLosesAndReordersNothing) {
  BrokerSettings settings;
  settings.persistent = true;  // the watcher's queue survives the restart
  LocalBroker broker(settings);
  TopicWatcher watcher(broker.Port(), {"bench/reading"}, "watcher");
  SimulatedMeter meter({"--ph", "7.01", "--count-up"});
  const std::string spool = folder_ / "bench.spool";
  const std::string record = folder_ / "record.ndjson";
  auto session = LabInBackground(
      {"--port", meter.DevicePath(), "log", "--interval", "50ms", "--count",
       "120", "--format", "ndjson", "--output", record, "--publish",
       broker.Url("bench"), "--spool", spool},
      true);
  ASSERT_TRUE(watcher.WaitFor(
      [](const TopicWatcher::Seen& seen) { return seen.size() >= 10; }));
  broker.Stop();
  // Samples go on while it is away, and wait on disk.
  ASSERT_TRUE(Eventually(
      "ten samples in the spool",
      [&] { return Lines(FileBytes(spool)).size() >= 10; }, 30s,
      [&] { return session->Errors(); }));
  broker.Start();
  EXPECT_EQ(session->Wait(), 0) << session->Errors();
  const std::string errors = session->Errors();
  EXPECT_NE(errors.find("the broker went away"), std::string::npos) << errors;
  EXPECT_NE(errors.find("the broker is back"), std::string::npos) << errors;
  EXPECT_NE(errors.find("published: "), std::string::npos) << errors;
  EXPECT_EQ(errors.find("still wait"), std::string::npos) << errors;
  // The status line counted the samples that waited.
  EXPECT_NE(errors.find("waiting 1"), std::string::npos) << errors;
  // Every row of the record (a loaded machine may skip a sample, which has
  // none) reached the subscriber, in its order.
  const std::vector<std::string> lines = Lines(FileBytes(record));
  ASSERT_GT(lines.size(), 1u);
  const std::vector<std::uint64_t> logged =
      FirstSeen(std::vector<std::string>(lines.begin() + 1, lines.end()));
  ASSERT_TRUE(watcher.WaitFor([&](const TopicWatcher::Seen& seen) {
    std::vector<std::string> payloads;
    for (const SeenMessage& message : seen) payloads.push_back(message.payload);
    return FirstSeen(payloads).size() >= logged.size();
  })) << "missing: "
      << Missing(FirstSeen(watcher.Payloads("bench/reading")), logged) << "\n"
      << errors;
  EXPECT_EQ(FirstSeen(watcher.Payloads("bench/reading")), logged);
  EXPECT_EQ(FileBytes(spool), "") << "the spool is emptied once all left";
}

// A broker that is not there yet when the session starts (the meter's
// computer booted first) gets every sample once it comes.
TEST_P(Publishing, BrokerNotThereAtTheStartGetsEverySampleOnceItComes) {
  BrokerSettings settings;
  settings.persistent = true;  // the watcher's queue survives the restart
  LocalBroker broker(settings);
  TopicWatcher watcher(broker.Port(), {"bench/reading"}, "watcher");
  broker.Stop();
  SimulatedMeter meter({"--ph", "7.01", "--count-up"});
  const std::string spool = folder_ / "bench.spool";
  const std::string record = folder_ / "record.ndjson";
  auto session = LabInBackground(
      {"--port", meter.DevicePath(), "log", "--interval", "50ms", "--count",
       "60", "--format", "ndjson", "--output", record, "--publish",
       broker.Url("bench"), "--spool", spool});
  // The session has found no broker and keeps its samples for it.
  ASSERT_TRUE(Eventually(
      "a spooled sample and the unreachable broker said",
      [&] {
        return session->Errors().find("is not reachable") !=
                   std::string::npos &&
               !Lines(FileBytes(spool)).empty();
      },
      30s, [&] { return session->Errors(); }));
  broker.Start();
  EXPECT_EQ(session->Wait(), 0) << session->Errors();
  const std::string errors = session->Errors();
  EXPECT_NE(errors.find("is not reachable"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("still wait"), std::string::npos) << errors;
  // Every row of the record (a loaded machine may skip a sample, which has
  // none) reached the subscriber, in its order.
  const std::vector<std::string> lines = Lines(FileBytes(record));
  ASSERT_GT(lines.size(), 1u);
  const std::vector<std::uint64_t> logged =
      FirstSeen(std::vector<std::string>(lines.begin() + 1, lines.end()));
  ASSERT_TRUE(watcher.WaitFor([&](const TopicWatcher::Seen& seen) {
    return seen.size() >= logged.size();
  })) << "missing: "
      << Missing(FirstSeen(watcher.Payloads("bench/reading")), logged) << "\n"
      << errors;
  EXPECT_EQ(FirstSeen(watcher.Payloads("bench/reading")), logged);
  EXPECT_EQ(FileBytes(spool), "");
}

// The next session publishes what a killed one left first, under the
// killed session's own facts, and then its own session and samples: a
// subscriber never sees the earlier samples as the new session's. A last
// line cut short (the power cut that ended the first) is left out, said.
TEST_P(Publishing, KilledSessionsSpoolIsPublishedFirstByTheNext) {
  // The broker is not there yet: the first session spools.
  auto broker = std::make_unique<LocalBroker>();
  const int port = broker->Port();
  const std::string url = broker->Url("bench");
  broker->Stop();
  SimulatedMeter meter({"--ph", "7.01", "--count-up"});
  const std::string spool = folder_ / "bench.spool";
  auto first =
      LabInBackground({"--port", meter.DevicePath(), "log", "--interval",
                       "20ms", "--publish", url, "--spool", spool});
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (Lines(FileBytes(spool)).size() < 9 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(), -1);
  EXPECT_NE(first->Errors().find("is not reachable"), std::string::npos)
      << first->Errors();
  // The session's facts, then its samples.
  const std::vector<std::string> left = Lines(FileBytes(spool));
  ASSERT_GE(left.size(), 9u);
  const std::string earlierSession = left.front();
  ASSERT_EQ(earlierSession.rfind("{\"kind\":\"start\"", 0), 0u)
      << earlierSession;
  const std::vector<std::string> earlierSamples(left.begin() + 1, left.end());
  {
    std::ofstream torn(spool, std::ios::app | std::ios::binary);
    torn << "{\"seq\":" << earlierSamples.size() + 1 << ",\"time\":\"20";
  }

  broker->Start();
  ASSERT_EQ(broker->Port(), port);
  TopicWatcher watcher(port, {"bench/reading", "bench/session"});
  const RunResult second =
      Lab({"--port", meter.DevicePath(), "log", "--count", "3", "--interval",
           "0", "--publish", url, "--spool", spool});
  ASSERT_EQ(second.exitStatus, 0) << second.stderrOutput;
  EXPECT_NE(second.stderrOutput.find(std::to_string(earlierSamples.size()) +
                                     " samples of an earlier session wait"),
            std::string::npos)
      << second.stderrOutput;
  EXPECT_NE(second.stderrOutput.find(
                "(line " + std::to_string(left.size() + 1) + ") was cut short"),
            std::string::npos)
      << second.stderrOutput;
  const std::size_t all = earlierSamples.size() + 3 + 2;
  ASSERT_TRUE(watcher.WaitFor(
      [&](const TopicWatcher::Seen& seen) { return seen.size() >= all; }));
  const TopicWatcher::Seen seen = watcher.Messages();
  ASSERT_EQ(seen.size(), all);
  EXPECT_EQ(seen.front().topic, "bench/session");
  EXPECT_EQ(seen.front().payload, earlierSession);
  std::vector<std::string> earlierPublished;
  for (std::size_t i = 1; i <= earlierSamples.size(); ++i) {
    EXPECT_EQ(seen[i].topic, "bench/reading");
    earlierPublished.push_back(seen[i].payload);
  }
  EXPECT_EQ(earlierPublished, earlierSamples);
  const SeenMessage& laterSession = seen[earlierSamples.size() + 1];
  EXPECT_EQ(laterSession.topic, "bench/session");
  EXPECT_NE(laterSession.payload, earlierSession);
  std::vector<std::uint64_t> newSeqs;
  for (std::size_t i = earlierSamples.size() + 2; i < all; ++i) {
    EXPECT_EQ(seen[i].topic, "bench/reading");
    newSeqs.push_back(SeqOf(seen[i].payload));
  }
  EXPECT_EQ(newSeqs, OneTo(3));
  EXPECT_EQ(FileBytes(spool), "");
  // What stays retained is the latest session's.
  EXPECT_EQ(RetainedPayload(RetainedMessages(port, "bench/#"), "bench/session"),
            laterSession.payload);
}

TEST_P(Publishing, LastWillSaysOfflineAfterAKill) {
  LocalBroker broker;
  TopicWatcher watcher(broker.Port(), {"bench/status"});
  SimulatedMeter meter({"--ph", "7.01"});
  auto session =
      LabInBackground({"--port", meter.DevicePath(), "log", "--interval",
                       "100ms", "--publish", broker.Url("bench")});
  ASSERT_TRUE(watcher.WaitFor([](const TopicWatcher::Seen& seen) {
    return !seen.empty() && seen.back().payload == "online";
  }));
  session->Signal(SIGKILL);
  session->Wait();
  ASSERT_TRUE(watcher.WaitFor([](const TopicWatcher::Seen& seen) {
    return seen.back().payload == "offline";
  }));
  const TopicWatcher::Seen retained = RetainedMessages(broker.Port(), "#");
  EXPECT_EQ(RetainedPayload(retained, "bench/status"), "offline");
}

// A session whose port never opens read no meter: the broker is left
// with "offline", not with the "online" said when it connected.
TEST_P(Publishing, PortThatNeverOpensLeavesTheStatusOffline) {
  LocalBroker broker;
  const RunResult run = Lab({"--port", folder_ / "no-such-port", "log",
                             "--publish", broker.Url("bench")});
  EXPECT_EQ(run.exitStatus, 1) << run.stderrOutput;
  const TopicWatcher::Seen retained = RetainedMessages(broker.Port(), "#");
  EXPECT_EQ(RetainedPayload(retained, "bench/status"), "offline");
}

TEST_P(Publishing, HomeAssistantDiscoveryForEachLoggedChannel) {
  LocalBroker broker;
  SimulatedMeter meter({"--ph", "7.01"});
  const RunResult run = Lab({"--port", meter.DevicePath(), "log", "--count",
                             "1", "--channels", "ph,mv,temp", "--publish",
                             broker.Url("school/bench 3"), "--ha-discovery"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const TopicWatcher::Seen retained =
      RetainedMessages(broker.Port(), "homeassistant/#");
  struct Sensor {
    std::string key;
    std::string unit;
    std::optional<std::string> deviceClass;
  };
  const std::vector<Sensor> sensors = {{"ph", "pH", std::nullopt},
                                       {"mv", "mV", "voltage"},
                                       {"temp_c", "\u00b0C", "temperature"}};
  ASSERT_EQ(retained.size(), sensors.size());
  // The node: the prefix made readable, then a hash of it.
  std::smatch node;
  ASSERT_TRUE(std::regex_match(
      retained.front().topic, node,
      std::regex("homeassistant/sensor/(school_bench_3_[0-9a-f]{8})/.*")))
      << retained.front().topic;
  std::set<std::string> uniqueIds;
  for (const Sensor& sensor : sensors) {
    SCOPED_TRACE(sensor.key);
    const std::string payload =
        RetainedPayload(retained, "homeassistant/sensor/" + node[1].str() +
                                      "/" + sensor.key + "/config");
    const auto config = nlohmann::json::parse(payload, nullptr, false);
    ASSERT_TRUE(config.is_object()) << payload;
    EXPECT_EQ(config["state_topic"], "school/bench 3/reading");
    EXPECT_EQ(config["availability_topic"], "school/bench 3/status");
    EXPECT_EQ(config["value_template"], "{{ value_json." + sensor.key + " }}");
    EXPECT_EQ(config["unit_of_measurement"], sensor.unit);
    EXPECT_EQ(config.contains("device_class"), sensor.deviceClass.has_value());
    if (sensor.deviceClass) {
      EXPECT_EQ(config["device_class"], *sensor.deviceClass);
    }
    EXPECT_TRUE(config["device"].is_object());
    EXPECT_TRUE(config["device"]["identifiers"].is_array());
    uniqueIds.insert(config["unique_id"].get<std::string>());
  }
  EXPECT_EQ(uniqueIds.size(), sensors.size());
}

// Two benches whose prefixes differ only in punctuation are two devices; a
// later session of a bench that logs fewer channels leaves no sensor of the
// channels it no longer logs.
TEST_P(Publishing, HomeAssistantSeesEachBenchOnceWithItsChannels) {
  LocalBroker broker;
  SimulatedMeter meter({"--ph", "7.01"});
  const auto Session = [&](const std::string& prefix,
                           const std::string& channels) {
    const RunResult run =
        Lab({"--port", meter.DevicePath(), "log", "--count", "1", "--channels",
             channels, "--publish", broker.Url(prefix), "--ha-discovery"});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  };
  Session("lab/bench.1", "ph,mv,temp");
  Session("lab/bench_1", "ph,mv,temp");
  Session("lab/bench.1", "ph");
  std::map<std::string, std::set<std::string>> keysOfState;
  std::set<std::string> uniqueIds;
  for (const auto& message :
       RetainedMessages(broker.Port(), "homeassistant/#")) {
    SCOPED_TRACE(message.topic);
    const auto config = nlohmann::json::parse(message.payload, nullptr, false);
    ASSERT_TRUE(config.is_object()) << message.payload;
    std::smatch key;
    ASSERT_TRUE(std::regex_match(message.topic, key,
                                 std::regex("homeassistant/sensor/"
                                            "lab_bench_1_[0-9a-f]{8}/"
                                            "([a-z_]+)/config")));
    keysOfState[config["state_topic"].get<std::string>()].insert(key[1]);
    uniqueIds.insert(config["unique_id"].get<std::string>());
  }
  const std::map<std::string, std::set<std::string>> expected = {
      {"lab/bench.1/reading", {"ph"}},
      {"lab/bench_1/reading", {"ph", "mv", "temp_c"}},
  };
  EXPECT_EQ(keysOfState, expected);
  EXPECT_EQ(uniqueIds.size(), 4u);
}

TEST_P(Publishing, RefusedBeforeMeasuringWithTheReason) {
  BrokerSettings settings;
  settings.username = "lab";
  settings.password = "right";
  LocalBroker broker(settings);
  const int closedPort = [] {
    LocalBroker gone;
    const int port = gone.Port();
    gone.Stop();
    return port;
  }();
  const std::string wrongLogin = folder_ / "wrong";
  std::ofstream(wrongLogin) << "username lab\npassword wrong\n";
  const std::string rightLogin = folder_ / "right";
  std::ofstream(rightLogin) << "lab:right\n";
  // A login any user may read is refused; these two are kept private.
  const std::string openLogin = folder_ / "open";
  std::ofstream(openLogin) << "lab:right\n";
  std::filesystem::permissions(openLogin, std::filesystem::perms(0644));
  for (const std::string& login : {wrongLogin, rightLogin}) {
    std::filesystem::permissions(login,
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_write);
  }
  struct Case {
    std::vector<std::string> options;
    EnvironmentSettings environment;
    int status;
    std::string message;
  };
  const std::string closedUrl =
      "mqtt://127.0.0.1:" + std::to_string(closedPort) + "/bench";
  const std::vector<Case> cases = {
      {{"--publish", broker.Url("bench"), "--credentials", wrongLogin},
       {},
       1,
       "refused the connection"},
      {{"--publish", broker.Url("bench")}, {}, 1, "refused the connection"},
      {{"--publish", broker.Url("bench")},
       {{"PHM210_MQTT_USERNAME", "lab"}, {"PHM210_MQTT_PASSWORD", "wrong"}},
       1,
       "refused the connection"},
      {{"--publish", closedUrl}, {}, 1, "nothing can be published"},
      {{"--publish", "mqtt://127.0.0.1/bench/#"}, {}, 2, "wildcards"},
      {{"--publish", "mqtt://127.0.0.1:99999/bench"}, {}, 2, "1 to 65535"},
      {{"--publish", "mqtt://127.0.0.1/"}, {}, 2, "no topic prefix"},
      {{"--publish", "mqtts://127.0.0.1/bench", "--cafile",
        folder_ / "missing.pem"},
       {},
       2,
       "cannot be read"},
      {{"--publish", broker.Url("bench"), "--cafile", rightLogin},
       {},
       2,
       "only a TLS broker"},
      {{"--publish", broker.Url("bench"), "--credentials", folder_ / "missing"},
       {},
       2,
       "cannot be read"},
      {{"--publish", broker.Url("bench"), "--credentials", openLogin},
       {},
       2,
       "is open to other users (mode 0644); keep it to yourself with: "
       "chmod 600 '" +
           openLogin + "'"},
      {{"--publish", broker.Url("bench"), "--spool-limit", "0"},
       {},
       2,
       "--spool-limit"},
      {{"--spool", folder_ / "s"}, {}, 2, "--spool requires --publish"},
      {{"--publish", broker.Url("bench"), "--spool", rightLogin},
       {},
       2,
       "is no spool"},
      {{"--publish", broker.Url("bench"), "--spool", folder_ / "x.csv",
        "--output", folder_ / "./x.csv"},
       {},
       2,
       "is the --output too"},
      {{"--publish", broker.Url("bench"), "--drain", "soon"},
       {},
       2,
       "--drain: 'soon' is no duration"},
  };
  for (const Case& c : cases) {
    SimulatedMeter meter({"--ph", "7.01"});
    std::vector<std::string> arguments = {"--port", meter.DevicePath(), "log",
                                          "--count", "1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    const RunResult run = Lab(arguments, c.environment);
    EXPECT_EQ(run.exitStatus, c.status) << run.stderrOutput;
    EXPECT_NE(run.stderrOutput.find(c.message), std::string::npos)
        << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput.find("wrong\n"), std::string::npos);
    meter.Stop();
    EXPECT_EQ(meter.Log(), "") << "the meter was asked before the refusal";
  }
  // Refused before any file was made.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x.csv.lock"));
  // The right login from either place is taken.
  for (const EnvironmentSettings& environment :
       {EnvironmentSettings{},
        EnvironmentSettings{{"PHM210_MQTT_USERNAME", "lab"},
                            {"PHM210_MQTT_PASSWORD", "right"}}}) {
    SimulatedMeter meter({"--ph", "7.01"});
    std::vector<std::string> arguments = {
        "--port",    meter.DevicePath(), "log", "--count", "1",
        "--publish", broker.Url("bench")};
    if (environment.empty()) {
      arguments.insert(arguments.end(), {"--credentials", rightLogin});
    }
    const RunResult run = Lab(arguments, environment);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  }
}

TEST_P(Publishing, HungBrokerNeverSlowsTheSamples) {
  LocalBroker broker;
  SimulatedMeter meter({"--ph", "7.01"});
  const std::string spool = folder_ / "bench.spool";
  auto session = LabInBackground(
      {"--port", meter.DevicePath(), "log", "--interval", "50ms", "--count",
       "60", "--format", "ndjson", "--publish", broker.Url("bench"), "--spool",
       spool, "--output", folder_ / "record", "--drain", "1s"});
  // Some samples out first, so that the broker hangs mid-session.
  ASSERT_TRUE(Eventually(
      "the session's first five rows",
      [&] { return Lines(FileBytes(folder_ / "record")).size() >= 1 + 5; }, 30s,
      [&] { return session->Errors(); }));
  // The broker stops answering, its connection still open.
  broker.Pause();
  const int status = session->Wait();
  broker.Resume();
  // Samples the broker never took are no success.
  EXPECT_EQ(status, 5) << session->Errors();
  // Samples keep their schedule: a sampling that waited for the broker
  // would skip most of them (a loaded machine may skip a few).
  const std::vector<std::string> rows = Lines(FileBytes(folder_ / "record"));
  EXPECT_GE(rows.size(), 1u + 54u);
  // It ran to its sixtieth sample (the last ones among those skipped).
  EXPECT_GE(SeqOf(rows.back()), 55u);
  EXPECT_LE(SeqOf(rows.back()), 60u);
  // The samples the broker did not take are kept for the next session.
  EXPECT_NE(session->Errors().find("still wait in " + spool), std::string::npos)
      << session->Errors();
}

// The rehearsal of a network that fails at the end of a lesson: the broker
// away for the last 3 s of a 6 s session and back as it ends. The end waits
// for it (--drain, 10 s by default), reconnects within a second and hands
// it every sample before the program exits.
TEST_P(Publishing, BrokerBackAtTheEndGetsEverySampleBeforeTheExit) {
  BrokerSettings settings;
  settings.persistent = true;  // the watcher's queue survives the restart
  LocalBroker broker(settings);
  TopicWatcher watcher(broker.Port(), {"bench/reading"}, "watcher");
  SimulatedMeter meter({"--ph", "7.01", "--count-up"});
  const std::string spool = folder_ / "bench.spool";
  const std::string record = folder_ / "record.ndjson";
  auto session = LabInBackground(
      {"--port", meter.DevicePath(), "log", "--interval", "100ms", "--duration",
       "6s", "--format", "ndjson", "--output", record, "--publish",
       broker.Url("bench"), "--spool", spool});
  ASSERT_TRUE(watcher.WaitFor(
      [](const TopicWatcher::Seen& seen) { return !seen.empty(); }, 30s))
      << session->Errors();
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(started + 3s);
  broker.Stop();
  std::this_thread::sleep_until(started + 6s);
  broker.Start();
  const auto back = std::chrono::steady_clock::now();
  const int status = session->Wait();
  const auto ended = std::chrono::steady_clock::now();
  const std::string errors = session->Errors();
  EXPECT_EQ(status, 0) << errors;
  // A second to reconnect and a moment to hand the samples over; the
  // bound is generous for a loaded machine, far below the 10 s of --drain.
  EXPECT_LT(ended - back, 5s) << errors;
  const std::vector<std::string> lines = Lines(FileBytes(record));
  ASSERT_GT(lines.size(), 30u);
  const std::vector<std::uint64_t> logged =
      FirstSeen(std::vector<std::string>(lines.begin() + 1, lines.end()));
  // The broker acknowledged every one of them before the exit ...
  EXPECT_NE(errors.find("published: " + std::to_string(logged.size()) + "\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("still wait"), std::string::npos) << errors;
  EXPECT_EQ(FileBytes(spool), "");
  // ... and the subscriber has them, in order.
  ASSERT_TRUE(watcher.WaitFor([&](const TopicWatcher::Seen& seen) {
    std::vector<std::string> payloads;
    for (const SeenMessage& message : seen) payloads.push_back(message.payload);
    return FirstSeen(payloads).size() >= logged.size();
  })) << "missing: "
      << Missing(FirstSeen(watcher.Payloads("bench/reading")), logged);
  EXPECT_EQ(FirstSeen(watcher.Payloads("bench/reading")), logged);
}

// A broker that does not come back within --drain: the session ends when
// the drain does, and its status and summary say how many samples were not
// published, whether a spool keeps them or not.
TEST_P(Publishing, SamplesNeverPublishedAreNoSuccess) {
  struct Case {
    bool withSpool;
    std::string said;
  };
  for (const Case& c : {Case{true, " still wait in "},
                        Case{false,
                             " were not published (no --spool kept "
                             "them)"}}) {
    SCOPED_TRACE(c.said);
    LocalBroker broker;
    TopicWatcher watcher(broker.Port(), {"bench/reading"});
    SimulatedMeter meter({"--ph", "7.01", "--count-up"});
    const std::string spool = folder_ / "gone.spool";
    std::filesystem::remove(spool);
    std::vector<std::string> arguments = {"--port",
                                          meter.DevicePath(),
                                          "log",
                                          "--interval",
                                          "50ms",
                                          "--count",
                                          "40",
                                          "--drain",
                                          "1s",
                                          "--publish",
                                          broker.Url("bench")};
    if (c.withSpool) arguments.insert(arguments.end(), {"--spool", spool});
    auto session = LabInBackground(arguments);
    ASSERT_TRUE(watcher.WaitFor(
        [](const TopicWatcher::Seen& seen) { return seen.size() >= 3; }, 30s))
        << session->Errors();
    broker.Stop();
    const auto gone = std::chrono::steady_clock::now();
    const int status = session->Wait();
    const std::string errors = session->Errors();
    EXPECT_EQ(status, 5) << errors;
    // The rest of the 2 s session, a second of drain, and slack.
    EXPECT_LT(std::chrono::steady_clock::now() - gone, 10s) << errors;
    const std::size_t at = errors.find(c.said);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::size_t count = errors.rfind("; ", at);
    ASSERT_NE(count, std::string::npos) << errors;
    const std::uint64_t unpublished =
        std::stoull(errors.substr(count + 2, at - count - 2));
    EXPECT_GT(unpublished, 0u) << errors;
    if (c.withSpool) {
      // The summary's count is what the spool keeps for the next session.
      std::vector<std::string> samples;
      std::uint64_t left = 0;
      for (const std::string& line : Lines(FileBytes(spool))) {
        if (line.rfind("=", 0) == 0) {
          left = std::stoull(line.substr(1));
        } else {
          samples.push_back(line);
        }
      }
      std::uint64_t kept = 0;
      for (std::size_t i = left; i < samples.size(); ++i) {
        if (samples[i].rfind("{\"seq\"", 0) == 0) ++kept;
      }
      EXPECT_EQ(kept, unpublished) << FileBytes(spool);
    }
  }
}

// A stop during the end's wait for an absent broker ends the program at
// once: the samples stay in the spool, and the status says so.
TEST_P(Publishing, StopCutsTheEndsWaitShort) {
  LocalBroker broker;
  TopicWatcher watcher(broker.Port(), {"bench/reading"});
  SimulatedMeter meter({"--ph", "7.01", "--count-up"});
  const std::string spool = folder_ / "bench.spool";
  auto session =
      LabInBackground({"--port", meter.DevicePath(), "log", "--interval",
                       "20ms", "--count", "20", "--drain", "60s", "--publish",
                       broker.Url("bench"), "--spool", spool});
  ASSERT_TRUE(watcher.WaitFor(
      [](const TopicWatcher::Seen& seen) { return !seen.empty(); }, 30s))
      << session->Errors();
  broker.Stop();
  // The twenty samples are taken well within this; the end then waits.
  std::this_thread::sleep_for(2s);
  const auto stopped = std::chrono::steady_clock::now();
  session->Signal(SIGTERM);
  const int status = session->Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s)
      << "the stop waited for the broker";
  EXPECT_EQ(status, 5) << session->Errors();
  EXPECT_NE(session->Errors().find(" still wait in " + spool),
            std::string::npos)
      << session->Errors();
}

// A long backlog (a weekend without the network) reaches a QoS 1
// subscriber whole: it goes out as the broker acknowledges it, a bounded
// number in flight, not all at once.
TEST_P(Publishing, LongSpoolReachesTheSubscriberWhole) {
  // Twenty seconds of replay; no number of it depends on the locale.
  if (GetParam() != LabTestLocales().front()) GTEST_SKIP() << "one locale";
  constexpr std::uint64_t kBacklog = 20000;
  const std::string spool = folder_ / "bench.spool";
  {
    std::ofstream file(spool, std::ios::binary);
    file << "{\"kind\":\"start\",\"start\":\"2026-12-12T09:00:00+01:00\"}\n";
    for (std::uint64_t seq = 1; seq <= kBacklog; ++seq) {
      file << "{\"seq\":" << seq << ",\"elapsed_s\":" << seq
           << ",\"ph\":7.01,\"status\":\"ok\"}\n";
    }
  }
  LocalBroker broker;
  TopicWatcher watcher(broker.Port(), {"bench/reading"});
  SimulatedMeter meter({"--ph", "7.01"});
  const RunResult run =
      Lab({"--port", meter.DevicePath(), "log", "--count", "1", "--drain",
           "120s", "--publish", broker.Url("bench"), "--spool", spool});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_NE(run.stderrOutput.find("published: " + std::to_string(kBacklog + 1) +
                                  "\n"),
            std::string::npos)
      << run.stderrOutput;
  ASSERT_TRUE(watcher.WaitFor(
      [&](const TopicWatcher::Seen& seen) {
        return seen.size() >= kBacklog + 1;
      },
      60s))
      << watcher.Messages().size() << " of " << kBacklog + 1;
  std::vector<std::uint64_t> seqs;
  for (const std::string& payload : watcher.Payloads("bench/reading")) {
    seqs.push_back(SeqOf(payload));
  }
  ASSERT_EQ(seqs.size(), kBacklog + 1);
  EXPECT_EQ(seqs.back(), 1u) << "the new session's own sample comes last";
  seqs.pop_back();
  EXPECT_EQ(seqs, OneTo(kBacklog));
  EXPECT_EQ(FileBytes(spool), "");
}

// A spool that cannot be written anew (here a directory in the way of the
// new file) is said at once, while the session goes on: the file as it is
// still keeps every sample that waits.
TEST_P(Publishing, SpoolThatCannotBeWrittenAnewIsSaidAtOnce) {
  constexpr std::uint64_t kBacklog = 3000;
  const std::string spool = folder_ / "bench.spool";
  {
    std::ofstream file(spool, std::ios::binary);
    file << "{\"kind\":\"start\",\"start\":\"2026-12-12T09:00:00+01:00\"}\n";
    for (std::uint64_t seq = 1; seq <= kBacklog; ++seq) {
      file << "{\"seq\":" << seq << ",\"ph\":7.01}\n";
    }
  }
  LocalBroker broker;
  TopicWatcher watcher(broker.Port(), {"bench/reading"});
  SimulatedMeter meter({"--ph", "7.01", "--count-up"});
  const std::string record = folder_ / "record.csv";
  auto session =
      LabInBackground({"--port", meter.DevicePath(), "log", "--interval",
                       "100ms", "--count", "100", "--output", record,
                       "--publish", broker.Url("bench"), "--spool", spool});
  ASSERT_TRUE(Eventually(
      "the earlier samples taken over",
      [&] {
        return session->Errors().find("of an earlier session wait") !=
               std::string::npos;
      },
      30s, [&] { return session->Errors(); }));
  std::filesystem::create_directory(spool + ".new");
  std::ofstream(spool + ".new/in-the-way") << "x";
  // The reason is the system's, in the locale's words.
  const std::string said =
      "the spool " + spool + ": it could not be written anew: ";
  ASSERT_TRUE(Eventually(
      "the failed rewrite said",
      [&] { return session->Errors().find(said) != std::string::npos; }, 30s,
      [&] { return session->Errors(); }));
  // Said while the session still samples, not at its end.
  EXPECT_LT(Lines(FileBytes(record)).size(), 100u);
  EXPECT_EQ(session->Wait(), 0) << session->Errors();
  const std::string errors = session->Errors();
  EXPECT_EQ(Count(errors, "could not be written anew"), 1u) << errors;
  EXPECT_NE(errors.find("; it keeps every sample that waits"),
            std::string::npos)
      << errors;
  // Every sample taken is published after the backlog; on a loaded machine
  // a few of the 100 may be skipped, which the summary counts apart.
  std::smatch taken;
  ASSERT_TRUE(std::regex_search(errors, taken,
                                std::regex("phm210-lab: ([0-9]+) samples in ")))
      << errors;
  EXPECT_NE(errors.find("published: " +
                        std::to_string(kBacklog + std::stoul(taken[1]))),
            std::string::npos)
      << errors;
  EXPECT_EQ(FileBytes(spool), "");
}

// Influx's line protocol: a point a line, the port tag escaped, floats,
// the status a string and the sample's time in nanoseconds.
TEST_P(LabRuns, InfluxLinesExact) {
  SimulatedMeter meter(
      {"--ph", "7.01", "--mv", "-12", "--temp", "21", "--count-up"});
  const auto before = std::chrono::system_clock::now();
  const RunResult run =
      Lab({"--port", meter.DevicePath(), "log", "--interval", "100ms",
           "--count", "3", "--channels", "ph,mv,temp", "--format", "influx"});
  const auto after = std::chrono::system_clock::now();
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 3u) << run.output;
  const std::vector<std::string> points = {
      "ph=7.02,mv=-11,temp_c=22,status=\"ok\"",
      "ph=7.03,mv=-10,temp_c=23,status=\"ok\"",
      "ph=7.04,mv=-9,temp_c=24,status=\"ok\""};
  std::int64_t last = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string head =
        "phm210,port=" + meter.DevicePath() + " " + points[i] + " ";
    ASSERT_EQ(lines[i].substr(0, head.size()), head);
    const std::string time = lines[i].substr(head.size());
    ASSERT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << time;
    const std::int64_t nanoseconds = std::stoll(time);
    EXPECT_GE(nanoseconds, std::chrono::duration_cast<std::chrono::nanoseconds>(
                               before.time_since_epoch())
                               .count());
    EXPECT_LE(nanoseconds, std::chrono::duration_cast<std::chrono::nanoseconds>(
                               after.time_since_epoch())
                               .count());
    EXPECT_GE(nanoseconds - last, 50'000'000) << "a point's own time";
    last = nanoseconds;
  }
}

}  // namespace

namespace {

// A record of points takes more points, and only points.
TEST_P(LabRuns, InfluxRecordTakesOnlyPointsWhenAppended) {
  SimulatedMeter meter({"--ph", "7.01"});
  const std::string record = folder_ / "bench.influx";
  const std::vector<std::string> session = {
      "--port", meter.DevicePath(), "log", "--interval", "0", "--count",
      "2",      "--output",         record};
  std::vector<std::string> first = session;
  first.insert(first.end(), {"--format", "influx"});
  ASSERT_EQ(Lab(first).exitStatus, 0);
  std::vector<std::string> again = first;
  again.push_back("--append");
  const RunResult appended = Lab(again);
  ASSERT_EQ(appended.exitStatus, 0) << appended.stderrOutput;
  const std::vector<std::string> points = Lines(FileBytes(record));
  ASSERT_EQ(points.size(), 4u);
  for (const std::string& point : points) {
    EXPECT_EQ(point.rfind("phm210,port=", 0), 0u) << point;
  }
  for (const std::string format : {"csv", "ndjson"}) {
    std::vector<std::string> other = session;
    other.insert(other.end(), {"--format", format, "--append"});
    const RunResult refused = Lab(other);
    EXPECT_EQ(refused.exitStatus, 2) << format;
    EXPECT_NE(
        refused.stderrOutput.find("it is a record in InfluxDB line protocol"),
        std::string::npos)
        << refused.stderrOutput;
  }
  EXPECT_EQ(Lines(FileBytes(record)), points);
}

}  // namespace

namespace {

// Runs openssl with these arguments; whether it succeeded.
bool Openssl(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.arguments = arguments;
  return RunProgram(*ProgramOnPath("openssl"), options).exitStatus == 0;
}

// A broker whose certificate a scratch authority signed: taken with that
// authority, refused with another one, at once and with a spool too, since
// a certificate does not come to be signed by waiting.
TEST_P(Publishing, TlsWithTheAuthorityGiven) {
  if (!ProgramOnPath("openssl")) GTEST_SKIP() << "openssl is not installed";
  const std::string ca = folder_ / "ca.pem";
  const std::string other = folder_ / "other.pem";
  const std::string key = folder_ / "server.key";
  const std::string certificate = folder_ / "server.pem";
  const std::string names = folder_ / "names";
  std::ofstream(names) << "subjectAltName=IP:127.0.0.1\n";
  for (const std::string& authority : {ca, other}) {
    ASSERT_TRUE(
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                 authority + ".key", "-out", authority, "-days", "2", "-subj",
                 "/CN=" + authority.substr(authority.rfind('/') + 1)}));
  }
  ASSERT_TRUE(
      Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
               folder_ / "server.csr", "-subj", "/CN=127.0.0.1"}));
  ASSERT_TRUE(Openssl({"x509", "-req", "-in", folder_ / "server.csr", "-CA", ca,
                       "-CAkey", ca + ".key", "-CAcreateserial", "-out",
                       certificate, "-days", "2", "-extfile", names}));
  BrokerSettings settings;
  settings.certificate = certificate;
  settings.key = key;
  LocalBroker broker(settings);
  SimulatedMeter meter({"--ph", "7.01"});
  const std::vector<std::string> session = {
      "--port",    meter.DevicePath(), "log", "--count", "2", "--interval", "0",
      "--publish", broker.Url("bench")};

  std::vector<std::string> trusted = session;
  trusted.insert(trusted.end(), {"--cafile", ca});
  const RunResult taken = Lab(trusted);
  EXPECT_EQ(taken.exitStatus, 0) << taken.stderrOutput;
  EXPECT_NE(taken.stderrOutput.find("published: 2\n"), std::string::npos)
      << taken.stderrOutput;

  std::vector<std::string> untrusted = session;
  untrusted.insert(untrusted.end(),
                   {"--cafile", other, "--spool", folder_ / "spool"});
  const RunResult refused = Lab(untrusted);
  EXPECT_EQ(refused.exitStatus, 1) << refused.stderrOutput;
  EXPECT_NE(refused.stderrOutput.find("refused the TLS connection"),
            std::string::npos)
      << refused.stderrOutput;
  EXPECT_NE(refused.stderrOutput.find(" the authority that signed its "
                                      "certificate?"),
            std::string::npos)
      << refused.stderrOutput;
  EXPECT_LT(refused.elapsed, 3s);
}

// mqtts:// to a broker's plain port: no certificate is at fault, and the
// message names the likely cause instead.
TEST_P(Publishing, TlsToAPlainPortSaysSo) {
  LocalBroker broker;
  SimulatedMeter meter({"--ph", "7.01"});
  const std::string url =
      "mqtts://127.0.0.1:" + std::to_string(broker.Port()) + "/bench";
  const RunResult run = Lab(
      {"--port", meter.DevicePath(), "log", "--count", "1", "--publish", url});
  EXPECT_EQ(run.exitStatus, 1) << run.stderrOutput;
  EXPECT_NE(
      run.stderrOutput.find("(does port " + std::to_string(broker.Port()) +
                            " speak TLS at all? A plain MQTT port, such "
                            "as 1883, is mqtt://; TLS is mostly on "
                            "8883)"),
      std::string::npos)
      << run.stderrOutput;
  EXPECT_EQ(run.stderrOutput.find("certificate"), std::string::npos)
      << run.stderrOutput;
  EXPECT_LT(run.elapsed, 3s);
}

}  // namespace

namespace {

// A broker that takes the connection and never answers: the start waits
// for it a few seconds, unless a stop comes first.
TEST_P(LabRuns, StopEndsTheWaitForASilentBroker) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size),
            0);
  const std::string url =
      "mqtt://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/bench";
  SimulatedMeter meter({"--ph", "7.01"});
  RunOptions options;
  options.arguments = {"--port", meter.DevicePath(), "log", "--publish", url};
  options.environment = *environment_;
  options.signalAfter = {{SIGTERM, 500ms}};
  const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
  close(listener);
  EXPECT_LT(run.elapsed, 3s) << "the stop waited for the broker";
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_NE(run.stderrOutput.find("gives no answer"), std::string::npos)
      << run.stderrOutput;
  meter.Stop();
  EXPECT_EQ(meter.Log(), "");
}

}  // namespace
