#include "serve_live.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "run_program.h"

using namespace std::chrono_literals;

LiveServe::LiveServe(const SimulatedMeter& meter, const std::string& records,
                     const std::vector<std::string>& options,
                     const BackgroundOptions& background) {
  std::vector<std::string> arguments = {
      "--port",      meter.DevicePath(), "serve", "--listen",
      "127.0.0.1:0", "--records",        records};
  arguments.insert(arguments.end(), options.begin(), options.end());
  run_ = std::make_unique<BackgroundRun>(BuiltProgram("phm210-lab"), arguments,
                                         background);
  const std::vector<std::string> found =
      AwaitOpenLine(*run_, "/\\?token=([0-9a-f]{32})");
  port_ = std::stoi(found[0]);
  token_ = found[1];
}

std::vector<std::string> AwaitOpenLine(BackgroundRun& run,
                                       const std::string& page) {
  const std::regex line("Open http://127\\.0\\.0\\.1:([0-9]+)" + page +
                        " in a browser; Ctrl-C stops\\.\n");
  const auto limit = std::chrono::steady_clock::now() + 20s;
  std::smatch found;
  std::string output;
  while (!std::regex_match(output = run.Output(), found, line)) {
    if (std::chrono::steady_clock::now() > limit) {
      throw std::runtime_error("serve printed no address: " + output +
                               run.Errors());
    }
    std::this_thread::sleep_for(20ms);
  }
  return {found.begin() + 1, found.end()};
}

std::string LiveServe::HostAndPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::unique_ptr<httplib::Client> LiveServe::Client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_read_timeout(30, 0);
  return client;
}

httplib::Headers LiveServe::ControlHeaders() const {
  return {{"X-Access-Token", token_}, {"Origin", "http://" + HostAndPort()}};
}

nlohmann::json LiveServe::State(bool control) const {
  const auto result = Client()->Get(
      "/api/state", control ? ControlHeaders() : httplib::Headers{});
  if (!result || result->status != 200) return nullptr;
  return nlohmann::json::parse(result->body);
}

std::pair<int, nlohmann::json> LiveServe::Control(
    const std::string& path, const nlohmann::json& body) const {
  const auto result =
      Client()->Post(path, ControlHeaders(), body.dump(), "application/json");
  if (!result) return {0, nullptr};
  return {result->status, nlohmann::json::parse(result->body, nullptr, false)};
}

nlohmann::json AwaitState(
    const LiveServe& serve,
    const std::function<bool(const nlohmann::json&)>& holds) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  nlohmann::json state;
  while (std::chrono::steady_clock::now() < limit) {
    state = serve.State();
    if (!state.is_null() && holds(state)) return state;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "the state never came to hold: " << state.dump();
  return state;
}

std::vector<StreamEvent> ReadEvents(
    const LiveServe& serve,
    const std::function<bool(const std::vector<StreamEvent>&)>& enough) {
  std::vector<StreamEvent> events;
  std::string pending;
  const auto limit = std::chrono::steady_clock::now() + 30s;
  serve.Client()->Get("/api/events", [&](const char* data, std::size_t length) {
    pending.append(data, length);
    for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;
         pending.erase(0, end + 2)) {
      const std::string block = pending.substr(0, end);
      if (block.rfind("event: ", 0) != 0) continue;  // a comment
      const std::size_t newline = block.find('\n');
      const std::string data = block.substr(newline + 1);
      EXPECT_EQ(data.rfind("data: ", 0), 0u) << block;
      EXPECT_EQ(data.find('\n'), std::string::npos) << block;
      events.push_back({block.substr(7, newline - 7),
                        nlohmann::json::parse(data.substr(6))});
    }
    return !enough(events) && std::chrono::steady_clock::now() < limit;
  });
  return events;
}
