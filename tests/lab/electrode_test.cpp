// The electrode check against the simulated meter: the test plays the
// student, putting the electrode in each buffer (through the control FIFO)
// before pressing Enter.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;

// The text with a decimal comma, as the program writes its messages under
// a French locale.
std::string InLocale(std::string text, const std::string& locale) {
  if (locale.rfind("fr_", 0) == 0) {
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '.' &&
          std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        text[i] = ',';
      }
    }
  }
  return text;
}

// An electrode that never settles. Its potential climbs 10 mV every 20 ms
// and starts again from 0 after 490, a function of the time alone. No pace
// of the program's queries (100 ms apart, or 200 ms when the serial line
// slows each one) then reads one value twice in a row, as it could when
// the potential was toggled between two values in step with the queries.
// Stopped and joined however the test ends.
class RestlessPotential {
 public:
  explicit RestlessPotential(const SimulatedMeter& meter)
      : writer_([&meter](std::stop_token settled) {
          const auto start = std::chrono::steady_clock::now();
          while (!settled.stop_requested()) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            meter.Control("mv " +
                          std::to_string(elapsed.count() / 20 % 50 * 10));
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  void Settle() {
    writer_.request_stop();
    writer_.join();
  }

 private:
  std::jthread writer_;
};

class ElectrodeCheck : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto environment = LocaleEnvironment(GetParam());
    if (!environment) GTEST_SKIP() << GetParam() << " is not available";
    environment_ = *environment;
  }
  // Starts a check of three buffers with a short wait for each.
  std::unique_ptr<BackgroundRun> Start(const SimulatedMeter& meter,
                                       const std::string& format = "text",
                                       const std::string& timeout = "1s") {
    meter_ = &meter;
    BackgroundOptions options;
    options.inputPipe = true;
    options.environment = environment_;
    return std::make_unique<BackgroundRun>(
        BuiltProgram("phm210-lab"),
        std::vector<std::string>{"--port", meter.DevicePath(), "electrode",
                                 "--buffers", "custom:4,7,10", "--stable",
                                 "1/0.3s", "--timeout", timeout, "--format",
                                 format, "--log", directory_ / "history.csv"},
        options);
  }
  void Control(const std::string& command) { meter_->Control(command); }
  // The electrode goes into the buffer, Enter is pressed, and the program
  // says how it went.
  void Buffer(BackgroundRun& run, const std::string& control,
              std::size_t buffers) {
    if (!control.empty()) Control(control);
    run.Feed("");
    ASSERT_TRUE(run.AwaitErrors(" buffer: ", buffers)) << run.Errors();
  }
  std::string Message(const std::string& text) const {
    return "phm210-lab: " + InLocale(text, GetParam()) + "\n";
  }

  ScratchDirectory directory_{"lab-electrode"};
  EnvironmentSettings environment_;
  const SimulatedMeter* meter_ = nullptr;  // the one Start was given
};

INSTANTIATE_TEST_SUITE_P(Locales, ElectrodeCheck,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

// The result of the buffers at pH 4 and 10 alone: 175 and -175 mV, given as
// custom values.
// The response line's seconds vary from run to run: they are shown as "#".
const char* const kTwoBufferFigures =
    "slope: -58.33 mV/pH, 98.6 % of -59.16 at 25.0 degC\n"
    "offset: 0.0 mV at pH 7\n"
    "zero point: pH 7.00\n"
    "response: # s at the slowest (pH #)\n";
const std::string kTwoBufferResult =
    std::string(kTwoBufferFigures) + "verdict: good\n";

// The block that says which buffers the fit used, with the time each took
// to settle (which varies from run to run); the result after it.
const std::regex kTwoBuffersUsed(
    "^buffers: custom values, taken as given\n"
    "  pH 4[.,]00: 4[.,]00 at 25[.,]0 degC, 175 mV, stable after \\d+[.,]\\d "
    "s\n"
    "  pH 10[.,]00: 10[.,]00 at 25[.,]0 degC, -175 mV, stable after "
    "\\d+[.,]\\d s\n");

std::string AfterBuffers(const std::string& output) {
  std::smatch used;
  if (!std::regex_search(output, used, kTwoBuffersUsed)) {
    return "(no buffers block) " + output;
  }
  static const std::regex response(
      "response: \\d+[.,]\\d s at the slowest \\(pH \\d+[.,]\\d\\d\\)\n");
  return std::regex_replace(std::string(used.suffix()), response,
                            "response: # s at the slowest (pH #)\n");
}

TEST_P(ElectrodeCheck, BufferNotStableInTimeIsLeftOutAndTheCheckGoesOn) {
  SimulatedMeter meter({"--control", directory_ / "control", "--temp", "25"});
  const auto run = Start(meter);
  Buffer(*run, "mv 175", 1);
  // The potential in the second buffer never settles.
  RestlessPotential restless(meter);
  Buffer(*run, "", 2);
  restless.Settle();
  Buffer(*run, "mv -175", 3);
  run->CloseInput();
  EXPECT_EQ(run->Wait(), 3) << run->Errors();
  const std::string errors = run->Errors();
  EXPECT_NE(errors.find(Message("pH 7 buffer: not stable within 1s")),
            std::string::npos)
      << errors;
  EXPECT_NE(
      errors.find(Message("the result leaves out pH 7 (not stable within 1s)")),
      std::string::npos)
      << errors;
  EXPECT_EQ(AfterBuffers(run->Output()),
            InLocale(kTwoBufferResult, GetParam()) +
                "left out: pH 7 (not stable within 1s)\n");
  const std::string history = FileBytes(directory_ / "history.csv");
  EXPECT_EQ(history.find(
                "time,buffers,slope_mv_per_ph,slope_percent,offset_mv,temp_c,"
                "verdict\n# left out: pH 7 (not stable within 1s)\n"),
            0u)
      << history;
  EXPECT_NE(history.find(",custom:4=4;10=10,-58.33,98.6,0,25,good\n"),
            std::string::npos)
      << history;
}

TEST_P(ElectrodeCheck, MeterThatStopsAnsweringIsNamedSo) {
  SimulatedMeter meter({"--control", directory_ / "control", "--temp", "25"});
  const auto run = Start(meter, "json", "20s");
  Buffer(*run, "mv 175", 1);
  Buffer(*run, "silent 1", 2);
  Buffer(*run, "silent 0\nmv -175", 3);
  run->CloseInput();
  EXPECT_EQ(run->Wait(), 1) << run->Errors();
  EXPECT_NE(run->Errors().find(
                Message("pH 7 buffer: the meter does not answer (3 queries "
                        "in a row without a reply)")),
            std::string::npos)
      << run->Errors();
  const std::string output = run->Output();
  EXPECT_NE(
      output.find(
          R"x("left_out":[{"ph":7,"position":2,"reason":"the meter does )x"
          R"x(not answer (3 queries in a row without a reply)"}])x"),
      std::string::npos)
      << output;
}

TEST_P(ElectrodeCheck, HistoryThatCannotBeWrittenIsStatusFourBeforeAnyBuffer) {
  SimulatedMeter meter({"--mv", "175"});
  RunOptions options;
  options.environment = environment_;
  options.arguments = {"--port",
                       meter.DevicePath(),
                       "electrode",
                       "--buffers",
                       "custom:4,7",
                       "--log",
                       directory_ / "missing/history.csv"};
  const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
  EXPECT_EQ(run.exitStatus, 4);
  // The reason as the system words it in the locale.
  const std::string named = "phm210-lab: cannot write the history " +
                            (directory_ / "missing/history.csv") + ": ";
  EXPECT_EQ(run.stderrOutput.substr(0, named.size()), named);
  EXPECT_EQ(Count(run.stderrOutput, "\n"), 1u) << run.stderrOutput;
  EXPECT_EQ(run.output, "");
  meter.Stop();
  EXPECT_EQ(meter.Log(), "");  // not one query
}

// The history takes rows only when it is an electrode history with the
// same columns: anything else is refused before the meter is asked.
TEST_P(ElectrodeCheck, LogIsOnlyEverAnElectrodeHistory) {
  const struct {
    const char* holds;
    const char* reason;
  } cases[] = {
      {"seq,time,elapsed_s,ph\n1,2026-01-01T00:00:00Z,0,7\n",
       "it is no electrode history of phm210-lab"},
      {"notes of the lab\n", "it is no electrode history of phm210-lab"},
      {"time,buffers,slope_mv_per_ph,verdict\n",
       "its rows have the columns time,buffers,slope_mv_per_ph,verdict; "
       "this session's would have time,buffers,slope_mv_per_ph,"
       "slope_percent,offset_mv,temp_c,verdict"},
  };
  for (const auto& c : cases) {
    const std::string path = directory_ / "other.csv";
    std::ofstream(path) << c.holds;
    SimulatedMeter meter({"--mv", "175"});
    RunOptions options;
    options.environment = environment_;
    options.arguments = {"--port",    meter.DevicePath(), "electrode",
                         "--buffers", "custom:4,7",       "--log",
                         path};
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2) << c.holds;
    EXPECT_EQ(run.stderrOutput, "phm210-lab: cannot append to " + path + ": " +
                                    c.reason + "; give another --log\n");
    EXPECT_EQ(FileBytes(path), c.holds);
    meter.Stop();
    EXPECT_EQ(meter.Log(), "");  // not one query
  }
}

// A history whose last row lost its line end gets the new row on a line of
// its own, not glued to that row.
TEST_P(ElectrodeCheck, HistoryWithoutItsLastLineEndKeepsItsRowsApart) {
  const std::string before =
      "time,buffers,slope_mv_per_ph,slope_percent,offset_mv,temp_c,verdict\n"
      "2026-01-01T08:00:00.000+00:00,custom:4=4;10=10,-59,99.7,1,25,good";
  std::ofstream(directory_ / "history.csv") << before;
  SimulatedMeter meter({"--control", directory_ / "control", "--temp", "25"});
  const auto run = Start(meter);
  Buffer(*run, "mv 175", 1);
  Buffer(*run, "mv 0", 2);
  Buffer(*run, "mv -175", 3);
  run->CloseInput();
  EXPECT_EQ(run->Wait(), 0) << run->Errors();
  const std::string history = FileBytes(directory_ / "history.csv");
  ASSERT_EQ(history.substr(0, before.size() + 1), before + "\n") << history;
  EXPECT_EQ(Count(history, "\n"), 3u) << history;
  EXPECT_NE(history.find(",custom:4=4;7=7;10=10,-58.33,98.6,0,25,good\n"),
            std::string::npos)
      << history;
}

struct StopCase {
  int signal;
  std::string locale;
};

// Shown in the case's description: "SIGHUP under fr_FR.UTF-8".
void PrintTo(const StopCase& stop, std::ostream* out) {
  *out << "SIG" << sigabbrev_np(stop.signal) << " under " << stop.locale;
}

class ElectrodeStop : public ::testing::TestWithParam<StopCase> {};

std::vector<StopCase> StopCases() {
  std::vector<StopCase> cases;
  for (const std::string& locale : LabTestLocales()) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      cases.push_back({signal, locale});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, ElectrodeStop,
                         ::testing::ValuesIn(StopCases()),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param.signal)) +
                                  "_" + LocaleTestName(info.param.locale);
                         });

// A stop while the check waits for Enter ends it at once, as the end of the
// input does: the figures of the buffers read, printed and in the history,
// but no judgement of the electrode: the check is incomplete.
TEST_P(ElectrodeStop, AtThePromptEndsWithTheBuffersRead) {
  const auto environment = LocaleEnvironment(GetParam().locale);
  if (!environment) GTEST_SKIP() << GetParam().locale << " is not available";
  ScratchDirectory directory("lab-electrode-stop");
  SimulatedMeter meter({"--control", directory / "control", "--temp", "25"});
  BackgroundOptions options;
  options.inputPipe = true;
  options.environment = *environment;
  BackgroundRun run(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "electrode", "--buffers", "custom:4,10,7",
       "--stable", "1/0.3s", "--log", directory / "history.csv"},
      options);
  for (const char* mv : {"175", "-175"}) {
    meter.Control(std::string("mv ") + mv);
    run.Feed("");
    ASSERT_TRUE(run.AwaitErrors(std::string("buffer: ") + mv + " mV"))
        << run.Errors();
  }
  std::this_thread::sleep_for(200ms);  // at the prompt for the last buffer
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> ended{false};
  std::thread giveUp([&] {
    // A run deaf to the signal ends late, with its input.
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(50ms);
    if (!ended) run.CloseInput();
  });
  run.Signal(GetParam().signal);
  const int status = run.Wait();
  const auto took = std::chrono::steady_clock::now() - start;
  ended = true;
  giveUp.join();
  EXPECT_EQ(status, 0) << run.Errors();
  EXPECT_LT(took, 3s);
  EXPECT_EQ(AfterBuffers(run.Output()),
            InLocale(std::string(kTwoBufferFigures) +
                         "verdict: incomplete: stopped before the pH 7 "
                         "buffer; the electrode is not judged\n",
                     GetParam().locale));
  EXPECT_NE(run.Errors().find("phm210-lab: stopped before the pH 7 buffer\n"),
            std::string::npos)
      << run.Errors();
  const std::string history = FileBytes(directory / "history.csv");
  EXPECT_NE(history.find("# incomplete: stopped before the pH 7 buffer\n"
                         "20"),
            std::string::npos)
      << history;
  EXPECT_NE(history.find(",custom:4=4;10=10,-58.33,98.6,0,25,incomplete\n"),
            std::string::npos)
      << history;
}

// A stop while a buffer waits to become stable is a buffer not stable in
// time, as for read --stable: status 3, the check incomplete.
TEST_P(ElectrodeStop, DuringTheWaitForABufferIsStatusThree) {
  const auto environment = LocaleEnvironment(GetParam().locale);
  if (!environment) GTEST_SKIP() << GetParam().locale << " is not available";
  ScratchDirectory directory("lab-electrode-stop-wait");
  SimulatedMeter meter({"--control", directory / "control", "--temp", "25"});
  BackgroundOptions options;
  options.inputPipe = true;
  options.environment = *environment;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "electrode", "--buffers",
                     "custom:4,10,7", "--stable", "1/1s", "--timeout", "1m"},
                    options);
  for (const char* mv : {"175", "-175"}) {
    meter.Control(std::string("mv ") + mv);
    run.Feed("");
    ASSERT_TRUE(run.AwaitErrors(std::string("buffer: ") + mv + " mV"))
        << run.Errors();
  }
  // The potential in the last buffer never settles.
  RestlessPotential restless(meter);
  run.Feed("");
  std::this_thread::sleep_for(500ms);  // waiting in the pH 7 buffer
  run.Signal(GetParam().signal);
  const int status = run.Wait();
  restless.Settle();
  EXPECT_EQ(status, 3) << run.Errors();
  EXPECT_NE(
      run.Errors().find("phm210-lab: pH 7 buffer: stopped before stable\n"),
      std::string::npos)
      << run.Errors();
  EXPECT_EQ(AfterBuffers(run.Output()),
            InLocale(std::string(kTwoBufferFigures) +
                         "verdict: incomplete: stopped in the pH 7 buffer; "
                         "the electrode is not judged\n",
                     GetParam().locale));
}

// At a terminal, "c" and Enter give up a buffer's wait: the buffer is left
// out as one not stable in time, and the check goes on.
TEST(ElectrodeCancel, AtATerminalCLeavesTheBufferOut) {
  ScratchDirectory directory("lab-electrode-cancel");
  SimulatedMeter meter({"--control", directory / "control", "--temp", "25"});
  BackgroundOptions options;
  options.inputTerminal = true;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "electrode", "--buffers",
                     "custom:4,7,10", "--stable", "1/0.3s", "--timeout", "5m"},
                    options);
  const auto await = [&run](const std::string& text) {
    ASSERT_TRUE(run.AwaitErrors(text)) << run.Errors();
  };
  meter.Control("mv 175");
  run.Feed("");
  await("pH 4 buffer: 175 mV");
  RestlessPotential restless(meter);
  run.Feed("");
  std::this_thread::sleep_for(500ms);  // waiting in the pH 7 buffer
  run.Feed("c");
  await("phm210-lab: pH 7 buffer: cancelled before stable\n");
  restless.Settle();
  meter.Control("mv -175");
  run.Feed("");
  await("pH 10 buffer: -175 mV");
  EXPECT_EQ(run.Wait(), 3) << run.Errors();
  EXPECT_NE(run.Output().find("left out: pH 7 (cancelled before stable)\n"),
            std::string::npos)
      << run.Output();
}

// A check as a technician runs it: the simulated electrode put in each
// buffer through the control FIFO (at the simulator's temperature), Enter
// pressed, the program's word awaited.
class BufferCheck : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto environment = LocaleEnvironment(GetParam());
    if (!environment) GTEST_SKIP() << GetParam() << " is not available";
    environment_ = *environment;
  }
  struct Checked {
    int status;
    std::string output;
    std::string errors;
  };
  Checked Check(const SimulatedMeter& meter,
                const std::vector<std::string>& options,
                const std::vector<std::string>& controls) {
    BackgroundOptions background;
    background.inputPipe = true;
    background.environment = environment_;
    std::vector<std::string> arguments = {"--port", meter.DevicePath(),
                                          "electrode", "--stable", "1/0.3s"};
    // JSON unless the case asks for another format.
    if (std::find(options.begin(), options.end(), "--format") ==
        options.end()) {
      arguments.insert(arguments.end(), {"--format", "json"});
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    BackgroundRun run(BuiltProgram("phm210-lab"), arguments, background);
    std::size_t said = 0;
    for (const std::string& control : controls) {
      meter.Control(control);
      run.Feed("");
      ++said;
      EXPECT_TRUE(run.AwaitErrors(" buffer: ", said)) << run.Errors();
    }
    run.CloseInput();
    const int status = run.Wait();
    return {status, run.Output(), run.Errors()};
  }
  ScratchDirectory directory_{"lab-buffers"};
  EnvironmentSettings environment_;
};

INSTANTIATE_TEST_SUITE_P(Locales, BufferCheck,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

// An electrode at 97 % and +8 mV checked at 10 and at 35 degC in buffers at
// their true pH reads 97 % and 8 mV: the fit takes each buffer's pH at the
// temperature from its table (at 10 degC the 10.01 buffer is 10.18).
TEST_P(BufferCheck, BuffersAtTheirTemperatureGiveTheTrueSlope) {
  const struct {
    const char* temperature;
    double ph401, ph700, ph1001;
  } cases[] = {{"10", 4.00, 7.06, 10.18}, {"35", 4.02, 6.98, 9.93}};
  for (const auto& c : cases) {
    SimulatedMeter meter({"--control", directory_ / "control", "--electrode",
                          "97:8", "--temp", c.temperature});
    const Checked checked = Check(
        meter,
        {"--buffers", "4.01,7.00,10.01", "--log", directory_ / "history.csv"},
        {"buffer 4.01", "buffer 7.00", "buffer 10.01"});
    ASSERT_EQ(checked.status, 0) << checked.errors;
    const nlohmann::json result = nlohmann::json::parse(checked.output);
    EXPECT_NEAR(result["slope_percent"].get<double>(), 97, 0.5)
        << c.temperature;
    EXPECT_NEAR(result["offset_mv"].get<double>(), 8, 1) << c.temperature;
    EXPECT_EQ(result["buffer_set"], "technical");
    EXPECT_EQ(result["verdict"], "good");
    ASSERT_EQ(result["buffers"].size(), 3u);
    const double expected[] = {c.ph401, c.ph700, c.ph1001};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(result["buffers"][i]["ph_at_temp"].get<double>(), expected[i],
                  0.005)
          << c.temperature;
      EXPECT_GE(result["buffers"][i]["response_s"].get<double>(), 0.3);
    }
    EXPECT_NEAR(result["zero_point_ph"].get<double>(), 7 + 8 / (0.97 * 59.16),
                0.1);
  }
  // The history says which set and which values were used.
  const std::string history = FileBytes(directory_ / "history.csv");
  EXPECT_NE(history.find(",technical:4.01=4;7=7.06;10.01=10.18,"),
            std::string::npos)
      << history;
  EXPECT_EQ(Count(history, ",good\n"), 2u) << history;
}

// Buffers recognised from their potential, in whatever order they come.
TEST_P(BufferCheck, AutoRecognisesEachBuffer) {
  SimulatedMeter meter({"--control", directory_ / "control", "--electrode",
                        "95:-12", "--temp", "20"});
  const Checked checked =
      Check(meter, {"--buffers", "auto", "--buffer-set", "technical"},
            {"buffer 7.00", "buffer 4.01", "buffer 10.01"});
  ASSERT_EQ(checked.status, 0) << checked.errors;
  const nlohmann::json result = nlohmann::json::parse(checked.output);
  ASSERT_EQ(result["buffers"].size(), 3u);
  EXPECT_EQ(result["buffers"][0]["ph"], 7.0);
  EXPECT_EQ(result["buffers"][1]["ph"], 4.01);
  EXPECT_EQ(result["buffers"][2]["ph"], 10.01);
  EXPECT_NEAR(result["slope_percent"].get<double>(), 95, 0.6);
  EXPECT_NE(checked.errors.find("buffer 2 is the pH 4"), std::string::npos)
      << checked.errors;
}

// Buffers put in another order than given make the potential rise with
// the pH: said, with the order that fits, and never "replace".
TEST_P(BufferCheck, WrongOrderIsSaidWithTheOrderThatFits) {
  SimulatedMeter meter({"--control", directory_ / "control", "--electrode",
                        "98:3", "--temp", "25"});
  const Checked checked = Check(meter, {"--buffers", "4.01,7.00,10.01"},
                                {"buffer 10.01", "buffer 7.00", "buffer 4.01"});
  EXPECT_EQ(checked.status, 2) << checked.errors;
  const nlohmann::json result = nlohmann::json::parse(checked.output);
  EXPECT_EQ(result["verdict"], "wrong-order");
  ASSERT_EQ(result["order_that_fits"].size(), 3u);
  EXPECT_EQ(result["order_that_fits"][0]["ph"], 10.01);
  EXPECT_EQ(result["order_that_fits"][2]["ph"], 4.01);
}

// Readings that do not belong to the buffers as named blame the buffers,
// never the electrode: two swapped, or the electrode left in one buffer,
// gave "slope 48 %, replace" with status 0.
TEST_P(BufferCheck, ReadingsThatFitNoOrderOfTheBuffersBlameTheBuffers) {
  const struct {
    std::vector<std::string> played;
    std::vector<double> inQuestion;
    const char* why;
  } cases[] = {
      {{"buffer 7.00", "buffer 4.01", "buffer 10.01"},
       {4.01, 7.00},
       "pH 4.01 and pH 7.00 seem swapped"},
      {{"buffer 4.01", "buffer 4.01", "buffer 10.01"},
       {4.01, 7.00},
       "pH 4.01 and pH 7.00 gave nearly the same potential"},
  };
  for (const auto& c : cases) {
    SimulatedMeter meter({"--control", directory_ / "control", "--electrode",
                          "98:3", "--temp", "25"});
    const Checked checked = Check(
        meter,
        {"--buffers", "4.01,7.00,10.01", "--log", directory_ / "history.csv"},
        c.played);
    EXPECT_EQ(checked.status, 2) << c.why << checked.errors;
    const nlohmann::json result = nlohmann::json::parse(checked.output);
    EXPECT_EQ(result["verdict"], "check-buffers") << c.why;
    ASSERT_EQ(result["buffers_in_question"].size(), c.inQuestion.size());
    for (std::size_t i = 0; i < c.inQuestion.size(); ++i) {
      EXPECT_EQ(result["buffers_in_question"][i]["ph"], c.inQuestion[i]);
    }
    // No figure of a fit that is not the electrode's.
    EXPECT_TRUE(result["slope_percent"].is_null()) << c.why;
    EXPECT_TRUE(result["offset_mv"].is_null()) << c.why;
  }
  const std::string history = FileBytes(directory_ / "history.csv");
  EXPECT_EQ(Count(history, ",,,,25,check-buffers\n"), 2u) << history;
  // The same text said in words.
  SimulatedMeter meter({"--control", directory_ / "control", "--electrode",
                        "98:3", "--temp", "25"});
  const Checked text =
      Check(meter, {"--buffers", "4.01,7.00,10.01", "--format", "text"},
            {"buffer 7.00", "buffer 4.01", "buffer 10.01"});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(
      text.output.find(InLocale(
          "verdict: check-buffers: the readings fit the buffers in the order "
          "7.00, 4.01, 10.01, not as named: pH 4.01 and pH 7.00 seem "
          "swapped; the electrode is not judged\n",
          GetParam())),
      std::string::npos)
      << text.output;
  EXPECT_EQ(text.output.find("slope:"), std::string::npos) << text.output;
}

// A primary 6.86 bottle among technical buffers: it resembles the 7.00, and
// taken for it the line bends so that the real 10.01 fits nothing. Once the
// 10.01 is read, the 6.86 is named for what it is and left out; the 10.01 is
// kept, and the message names each buffer left out (not "a buffer").
TEST_P(BufferCheck, AutoNamesABottleOfTheOtherSet) {
  SimulatedMeter meter({"--control", directory_ / "control", "--electrode",
                        "100:0", "--temp", "25"});
  const Checked checked = Check(meter, {"--buffers", "auto"},
                                {"buffer 6.86", "buffer 4.01", "buffer 10.01"});
  EXPECT_EQ(checked.status, 3) << checked.errors;
  const nlohmann::json result = nlohmann::json::parse(checked.output);
  ASSERT_EQ(result["buffers"].size(), 2u) << checked.output;
  EXPECT_EQ(result["buffers"][0]["ph"], 4.01);
  EXPECT_EQ(result["buffers"][1]["ph"], 10.01);
  EXPECT_NEAR(result["slope_percent"].get<double>(), 100, 0.5);
  ASSERT_EQ(result["left_out"].size(), 1u);
  EXPECT_EQ(result["left_out"][0]["position"], 1);
  const std::string reason = result["left_out"][0]["reason"];
  EXPECT_NE(reason.find("fits the pH 6.86 buffer of the nist set better than "
                        "the pH 7.00 it was taken for"),
            std::string::npos)
      << reason;
  EXPECT_NE(checked.errors.find("phm210-lab: the result leaves out buffer 1 ("),
            std::string::npos)
      << checked.errors;
  EXPECT_EQ(checked.errors.find("a buffer"), std::string::npos)
      << checked.errors;
}

TEST(BufferChoice, RefusedBeforeAnythingIsMeasured) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      // "4,1,7,0" typed for 4.01 and 7.00.
      {{"--buffers", "4,1,7,0"},
       "--buffers: pH 4.00 is in no buffer set (technical: 4.01, 7.00, "
       "10.01; nist: 1.68, 4.01, 6.86, 9.18, 12.45); give values of your "
       "own as custom:4.00"},
      {{"--buffers", "4.01,6.86", "--buffer-set", "technical"},
       "--buffers: pH 6.86 is no buffer of the technical set (4.01, 7.00, "
       "10.01); give values of your own as custom:6.86"},
      {{"--buffers", "7.00,6.86"},
       "--buffers: no one buffer set holds all of these buffers"},
      {{"--buffers", "custom:4,7", "--buffer-set", "nist"},
       "--buffer-set: custom buffers are taken as given, in no set"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.arguments = {"--port", "/nonexistent/port", "electrode"};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(),
                             c.arguments.end());
    options.environment = {{"LC_ALL", "C"}};
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2) << c.message;
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.stderrOutput.find(c.message), std::string::npos)
        << run.stderrOutput;
  }
}

}  // namespace
