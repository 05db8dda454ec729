// A stop (SIGTERM here, as a closed window or a service manager sends it)
// ends every long-running command at once, in each state it can be waiting
// in: between samples, at the prompt, waiting for a stable reading, waiting
// for a broker that does not answer, serving viewers whose event streams
// are open. "At once" is half a second from the signal to the end; the
// suite runs alone, so that a loaded machine does not stretch it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "serve_live.h"
#include "simulated_meter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAtOnce = 500ms;

// A listening socket that takes connections and never says a word: a
// broker that hangs at the start.
class SilentBroker {
 public:
  SilentBroker() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 4);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentBroker() { ::close(socket_); }
  SilentBroker(const SilentBroker&) = delete;
  SilentBroker& operator=(const SilentBroker&) = delete;
  std::string Url() const {
    return "mqtt://127.0.0.1:" + std::to_string(port_) + "/bench";
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

struct StopCase {
  const char* state;
  std::vector<std::string> arguments;  // after --port
  std::vector<std::string> input;      // lines fed before the stop
  // True once the run is in the state; a time passed is the only sign
  // where a command says nothing while it waits.
  std::function<bool(BackgroundRun&)> inTheState;
  int status;
};

bool AfterAWhile(BackgroundRun&) {
  std::this_thread::sleep_for(800ms);
  return true;
}

bool FirstRowOut(BackgroundRun& run) { return !run.Output().empty(); }

class StopSignals : public ::testing::Test {
 protected:
  ScratchDirectory scratch_{"stop-signals"};
};

TEST_F(StopSignals, EachCommandEndsAtOnceInEachState) {
  const SilentBroker silent;
  const StopCase cases[] = {
      {"read, waiting for a stable pH",
       {"read", "--stable", "0.01/10s", "--timeout", "5m"},
       {},
       AfterAWhile,
       3},
      {"log, between two samples",
       {"log", "--interval", "10s"},
       {},
       FirstRowOut,
       0},
      {"log, waiting for the broker's first answer",
       {"log", "--publish", silent.Url()},
       {},
       AfterAWhile,
       1},
      {"titrate, waiting for a volume",
       {"titrate", "--output", scratch_ / "prompt.csv"},
       {},
       AfterAWhile,
       0},
      // The typed volume got no point.
      {"titrate, waiting for a stable pH",
       {"titrate", "--timeout", "5m", "--output", scratch_ / "stable.csv"},
       {"1"},
       AfterAWhile,
       3},
      // As at the end of the input: fewer than two buffers give no slope.
      {"electrode, waiting for a buffer",
       {"electrode", "--buffers", "4.01,7.00"},
       {},
       AfterAWhile,
       2},
      {"electrode, waiting for a stable buffer",
       {"electrode", "--buffers", "4.01,7.00", "--timeout", "5m"},
       {""},
       AfterAWhile,
       3},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.state);
    // A pH that climbs with every answer is never stable.
    SimulatedMeter meter({"--ph", "7.00", "--count-up"});
    std::vector<std::string> arguments = {"--port", meter.DevicePath()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    BackgroundOptions options;
    options.inputPipe = true;
    options.environment = {{"LC_ALL", "C"}};
    BackgroundRun run(BuiltProgram("phm210-lab"), arguments, options);
    for (const std::string& line : c.input) run.Feed(line);
    ASSERT_TRUE(Eventually(
        c.state, [&] { return c.inTheState(run); }, 30s,
        [&] { return run.Output() + run.Errors(); }));
    const auto start = Clock::now();
    run.Signal(SIGTERM);
    const int status = run.Wait();
    const auto took = Clock::now() - start;
    EXPECT_EQ(status, c.status) << run.Errors();
    EXPECT_LT(took, kAtOnce) << run.Errors();
  }
}

// The live view with three viewers' event streams open and a fourth
// connection idle: the stop ends the streams, the connections and the run.
TEST_F(StopSignals, ServeWithViewersEndsAtOnce) {
  SimulatedMeter meter({"--ph", "7.00"});
  LiveServe serve(meter, scratch_.Path(), {"--interval", "100ms"});
  std::vector<std::unique_ptr<httplib::Client>> viewers;
  std::vector<std::thread> streams;
  std::atomic<int> streaming{0};
  for (int i = 0; i < 3; ++i) {
    viewers.push_back(serve.Client());
    streams.emplace_back([&, viewer = viewers.back().get()] {
      bool counted = false;
      viewer->Get("/api/events", [&](const char*, std::size_t) {
        if (!counted) ++streaming;
        counted = true;
        return true;
      });
    });
  }
  ASSERT_TRUE(Eventually("three streams under way",
                         [&] { return streaming == 3; }));
  const auto start = Clock::now();
  serve.Run().Signal(SIGTERM);
  const int status = serve.Run().Wait();
  const auto took = Clock::now() - start;
  for (std::thread& stream : streams) stream.join();
  EXPECT_EQ(status, 0) << serve.Run().Errors();
  EXPECT_LT(took, kAtOnce) << serve.Run().Errors();
}

}  // namespace
