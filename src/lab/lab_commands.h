#pragma once
// The companion's commands, each returning the process's exit status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/broker_subscription.h"
#include "lab/buffer_recognition.h"
#include "lab/exit_status.h"
#include "lab/lab_arguments.h"
#include "lab/log_format.h"
#include "lab/meter.h"
#include "lab/reading_publisher.h"
#include "lab/stability_criterion.h"
#include "lab/titration_evaluation.h"
#include "platform/serial_ports.h"

enum class ReadFormat { Text, Csv, Json };

struct ReadRequest {
  std::string port;
  ChannelSet channels;
  bool stable = false;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration timeout{};
  ReadFormat format = ReadFormat::Text;
};

struct LogRequest {
  std::string port;
  Duration interval{};
  std::optional<std::uint64_t> count;
  std::optional<Duration> duration;
  ChannelSet channels;
  LogFormat format = LogFormat::Csv;
  std::string outputPath;  // empty: standard output, or none when publishing
  bool append = false;
  std::string note;
  bool stable = false;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  std::optional<PublishRequest> publish;        // none: no broker
};

enum class SummaryFormat { Text, Json };

struct TitrateRequest {
  std::string port;
  double stepMl = 1;
  std::optional<StabilityCriterion> criterion;  // none: pH's own
  Duration timeout{};      // for each point to become stable
  std::string outputPath;  // empty: no CSV
  std::string plotPath;    // empty: no plot
  SummaryFormat format = SummaryFormat::Text;
  TitrationConditions conditions;  // for the analysis at the end
};

struct ElectrodeRequest {
  std::string port;
  // The buffers named, in the order used, with the set whose tables give
  // their pH at the temperature (none: custom values, taken as given).
  BufferChoice buffers;
  // "--buffers auto": each buffer of `buffers.set` recognised from its
  // potential, as many as the input announces.
  bool recogniseBuffers = false;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration timeout{};
  std::string logPath;  // empty: no history
  SummaryFormat format = SummaryFormat::Text;
};

// What a titration's analysis is told beyond its points.
struct AnalyseRequest {
  std::string csvPath;
  TitrationConditions conditions;
  SummaryFormat format = SummaryFormat::Text;
};

struct ReportRequest {
  std::string csvPath;
  std::string outputPath;  // .pdf
  std::string title;       // empty: "Titration"
  TitrationConditions conditions;
};

struct PlotRequest {
  std::string csvPath;
  std::string outputPath;  // .svg, .png or .pdf
};

struct DoctorRequest {
  std::string port;
  bool report = false;  // add a block to paste into a bug report
};

struct ServeRequest {
  std::string port;
  std::string listenHost;  // an IPv4 address
  std::uint16_t listenPort = 0;
  Duration interval{};
  std::string recordsFolder;
  std::optional<StabilityCriterion> criterion;  // none: each channel's own
  Duration timeout{};  // for a point or a buffer to become stable
};

// serve --broker: the overview of many meters, from what their sessions
// publish.
struct OverviewRequest {
  SubscribeRequest subscription;
  std::string listenHost;  // an IPv4 address
  std::uint16_t listenPort = 0;
};

struct PortsRequest {
  bool json = false;
};

// The commands that measure do it through the session's meter, paced by its
// clock.
int RunRead(const ReadRequest& request, LabSession& session);
int RunLog(const LogRequest& request, LabSession& session);
int RunTitrate(const TitrateRequest& request, LabSession& session);
int RunElectrode(const ElectrodeRequest& request, LabSession& session);
int RunPlot(const PlotRequest& request);
// Re-analyses a recorded titration without measuring again.
int RunAnalyse(const AnalyseRequest& request);
// The one-page PDF report of a recorded titration.
int RunReport(const ReportRequest& request);
// Status 0 only when the meter answered with a reading.
int RunDoctor(const DoctorRequest& request);
// The live view: a web server that shows the readings and takes a
// titration or an electrode check from a page, holding the meter meanwhile.
int RunServe(const ServeRequest& request, LabSession& session);
// The classroom overview: a web server that shows every meter publishing
// under a pattern of prefixes, holding no port.
int RunOverview(const OverviewRequest& request);
// Lists the ports that `lister` gives (the system's enumeration, or a test's).
int RunPorts(const PortsRequest& request, std::vector<ListedPort> (*lister)());

// The criterion that applies to a channel: the one asked for, or the
// channel's default.
StabilityCriterion CriterionFor(const std::optional<StabilityCriterion>& asked,
                                std::size_t channel);
