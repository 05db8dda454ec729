#pragma once
// A `phm210-lab serve` run against the simulated meter for the live view's
// tests: started on a free port of the loopback, with the address and the
// token it prints, and the requests a page makes, token and Origin included.

#include <httplib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lab_session.h"
#include "scratch_files.h"
#include "simulated_meter.h"

class LiveServe {
 public:
  // Serves the meter with the extra options (after "serve"), the records in
  // `records`, the environment set as given.
  LiveServe(const SimulatedMeter& meter, const std::string& records,
            const std::vector<std::string>& options,
            const BackgroundOptions& background = {});

  int Port() const { return port_; }
  const std::string& Token() const { return token_; }
  // "127.0.0.1:PORT", as a browser's Host and Origin name it.
  std::string HostAndPort() const;
  BackgroundRun& Run() { return *run_; }

  // A client of the server; `control` adds the token and the Origin.
  std::unique_ptr<httplib::Client> Client() const;
  httplib::Headers ControlHeaders() const;

  nlohmann::json State(bool control = false) const;
  // POSTs a control with its JSON body; the status and the answer's body.
  std::pair<int, nlohmann::json> Control(const std::string& path,
                                         const nlohmann::json& body) const;

 private:
  std::unique_ptr<BackgroundRun> run_;
  int port_ = 0;
  std::string token_;
};

// Waits (up to a generous limit) until a serve run has printed where to open
// its page, on the loopback at `page` (a pattern); the port, then what the
// groups of `page` found.
std::vector<std::string> AwaitOpenLine(BackgroundRun& run,
                                       const std::string& page);

// Waits (up to a generous limit) until `holds` is true of the state;
// returns the state that held, or the last one seen.
nlohmann::json AwaitState(
    const LiveServe& serve,
    const std::function<bool(const nlohmann::json&)>& holds);

// The events of a stream, each its name and its data, as a viewer gets
// them: read until `enough` says so or a generous limit passes.
struct StreamEvent {
  std::string name;
  nlohmann::json data;
};
std::vector<StreamEvent> ReadEvents(
    const LiveServe& serve,
    const std::function<bool(const std::vector<StreamEvent>&)>& enough);
