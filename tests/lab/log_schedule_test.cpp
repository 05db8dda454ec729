// log's schedule against a scripted meter and clock: when each sample is
// taken, what an overrun skips, what the rows and the summary say, and a
// stop, all without a port or real time.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "lab/acquisition/log_command.h"
#include "lab/common/exit_status.h"
#include "scripted_meter.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPh = 0;  // in kLabChannels

// A row of the record: its cells by the column line's names.
struct Row {
  std::string seq, elapsed, ph, status, latency;
};

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

std::vector<Row> RowsOf(const std::string& record) {
  std::stringstream lines(record);
  std::string line;
  std::vector<std::string> columns;
  std::vector<Row> rows;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (columns.empty()) {
      columns = Cells(line);
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    EXPECT_EQ(cells.size(), columns.size()) << line;
    Row row;
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
      if (columns[i] == "seq") row.seq = cells[i];
      if (columns[i] == "elapsed_s") row.elapsed = cells[i];
      if (columns[i] == "ph") row.ph = cells[i];
      if (columns[i] == "status") row.status = cells[i];
      if (columns[i] == "latency_ms") row.latency = cells[i];
    }
    rows.push_back(row);
  }
  return rows;
}

int stopAfterQueries = -1;  // the queries after which a stop is asked for
int queriesSoFar = 0;
bool StopAfterSomeQueries() {
  return stopAfterQueries >= 0 && queriesSoFar >= stopAfterQueries;
}

struct LogFixture : ::testing::Test {
  ScriptedClock clock;
  ScriptedMeter meter{clock};
  ScriptedInput input;
  LabSession session{meter, clock, NeverStopped, input};
  int status = -1;
  std::string out, err;

  std::vector<Row> Log(Duration interval, std::uint64_t count) {
    LogRequest request;
    request.port = "/dev/scripted";
    request.interval = interval;
    request.count = count;
    request.channels = {kPh};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    status = RunLog(request, session);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return RowsOf(out);
  }
};

TEST_F(LogFixture, SamplesKeepTheirScheduleWithoutDrift) {
  meter.replies[kPh] = {Reading(7.01), Reading(7.02), Reading(7.03)};
  meter.queryTime = 30ms;
  const std::vector<Row> rows = Log(1s, 4);
  EXPECT_EQ(status, kExitDone) << err;
  ASSERT_EQ(rows.size(), 4u) << out;
  const char* elapsed[] = {"0.000", "1.000", "2.000", "3.000"};
  const char* ph[] = {"7.01", "7.02", "7.03", "7.03"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].seq, std::to_string(i + 1));
    EXPECT_EQ(rows[i].elapsed, elapsed[i]);
    EXPECT_EQ(rows[i].ph, ph[i]);
    EXPECT_EQ(rows[i].status, "ok");
    EXPECT_EQ(rows[i].latency, "30.0");
  }
  EXPECT_NE(err.find("4 samples in 3 s, 0 gaps (0 skipped, 0 without a value)"),
            std::string::npos)
      << err;
}

// A reply that never comes holds the second sample for the reply's whole
// limit: the samples due meanwhile are skipped, the one due last is taken
// at once and says so, and the schedule goes on from there.
TEST_F(LogFixture, OverrunSkipsWhatFellDueMeanwhile) {
  meter.replies[kPh] = {Reading(7.01), Missing(SampleStatus::NoReply),
                        Reading(7.03)};
  meter.queryTime = 20ms;
  meter.replyLimit = 2500ms;
  const std::vector<Row> rows = Log(1s, 6);
  EXPECT_EQ(status, kExitDone) << err;
  struct Expected {
    const char *seq, *elapsed, *ph, *status;
  };
  const Expected expected[] = {
      {"1", "0.000", "7.01", "ok"},      {"2", "1.000", "", "no-reply"},
      {"4", "3.500", "7.03", "skipped"}, {"5", "4.000", "7.03", "ok"},
      {"6", "5.000", "7.03", "ok"},
  };
  ASSERT_EQ(rows.size(), std::size(expected)) << out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].seq, expected[i].seq);
    EXPECT_EQ(rows[i].elapsed, expected[i].elapsed);
    EXPECT_EQ(rows[i].ph, expected[i].ph);
    EXPECT_EQ(rows[i].status, expected[i].status);
  }
  EXPECT_EQ(rows[1].latency, "2500.0") << "it waited the reply's whole limit";
  EXPECT_NE(err.find("5 samples in 5 s, 2 gaps (1 skipped, 1 without a value)"),
            std::string::npos)
      << err;
}

// A stop between samples ends the session with the rows taken and the
// summary; nothing is queried after it.
TEST_F(LogFixture, StopEndsTheSessionWithItsRowsAndSummary) {
  meter.replies[kPh] = {Reading(7.01)};
  stopAfterQueries = 3;
  queriesSoFar = 0;
  session.stopRequested = StopAfterSomeQueries;
  struct CountingMeter final : Meter {
    explicit CountingMeter(Meter& inner) : inner(inner) {}
    bool Start() override { return inner.Start(); }
    std::string PortProblem() override { return inner.PortProblem(); }
    ChannelMeasurement Measure(std::int32_t channel) override {
      ++queriesSoFar;
      return inner.Measure(channel);
    }
    bool Connected() override { return inner.Connected(); }
    void End() override { inner.End(); }
    Meter& inner;
  } counting(meter);
  LabSession counted{counting, clock, StopAfterSomeQueries, input};
  LogRequest request;
  request.port = "/dev/scripted";
  request.interval = 1s;
  request.channels = {kPh};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  status = RunLog(request, counted);
  out = ::testing::internal::GetCapturedStdout();
  err = ::testing::internal::GetCapturedStderr();
  stopAfterQueries = -1;
  EXPECT_EQ(status, kExitDone) << err;
  EXPECT_EQ(RowsOf(out).size(), 3u) << out;
  EXPECT_EQ(queriesSoFar, 3);
  EXPECT_NE(err.find("3 samples in 2 s"), std::string::npos) << err;
}

}  // namespace
