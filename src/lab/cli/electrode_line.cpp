#include "lab/cli/electrode_line.h"

#include "chemistry/buffer_tables.h"
#include "lab/common/value_text.h"
#include "lab/electrode/buffer_recognition.h"
#include "lab/electrode/electrode_command.h"

namespace {

struct ElectrodeOptions {
  std::string buffers;
  std::string bufferSet;
  std::vector<std::string> stable;
  std::string timeout = "5m";
  std::string log;
  std::string format = "text";
} options;

// "4.01,7.00,10.01": the buffers' pH, each on the scale and each once, since
// the slope is worked out between distinct buffers.
std::vector<double> BufferList(std::string_view text) {
  std::vector<double> buffers;
  const BufferListProblem problem = ReadBufferList(text, buffers);
  switch (problem.kind) {
    case BufferListProblem::Kind::NotANumber:
      throw UsageError{"--buffers: " + Echoed(problem.item) +
                       " is no pH value (write a list with '.' as the decimal "
                       "point, e.g. 4.01,7.00,10.01)"};
    case BufferListProblem::Kind::OffScale:
      throw UsageError{"--buffers: pH " + LocaleText(problem.ph) +
                       " is outside 0 to 14"};
    case BufferListProblem::Kind::Twice:
      throw UsageError{"--buffers: pH " + LocaleText(problem.ph) +
                       " is given twice; the slope needs distinct buffers"};
    case BufferListProblem::Kind::None:
      break;
  }
  return buffers;
}

// "4.01,7.00,10.01" (found in --buffer-set, or the set that holds them
// all), "custom:4.00,7.02" (taken as given) or "auto" (recognised).
void ReadBuffers(ElectrodeRequest& request) {
  std::optional<BufferSet> asked;
  if (!options.bufferSet.empty()) asked = BufferSetNamed(options.bufferSet);
  constexpr std::string_view kCustom = "custom:";
  const std::string_view text = options.buffers;
  if (text == "auto") {
    request.recogniseBuffers = true;
    request.buffers.set = asked.value_or(BufferSet::Technical);
    return;
  }
  if (text.substr(0, kCustom.size()) == kCustom) {
    if (asked) {
      throw UsageError{
          "--buffer-set: custom buffers are taken as given, in no set"};
    }
    request.buffers.nominal = BufferList(text.substr(kCustom.size()));
    return;
  }
  const std::vector<double> nominal = BufferList(text);
  request.buffers = ChooseBufferSet(nominal, asked);
  if (!request.buffers.problem.empty()) {
    throw UsageError{"--buffers: " + request.buffers.problem};
  }
}

ElectrodeRequest ElectrodeRequestOf(const std::string& port) {
  ElectrodeRequest request;
  request.port = port;
  ReadBuffers(request);
  request.criterion = CriterionArgument(options.stable);
  request.timeout = DurationArgument("--timeout", options.timeout);
  request.logPath = options.log;
  request.format = SummaryFormatOf(options.format);
  return request;
}

void DefineElectrode(CLI::App& electrode, Invocation& invocation) {
  electrode
      .add_option("--buffers", options.buffers,
                  "the buffers by their pH at 25 degC, in the order used "
                  "(e.g. 4.01,7.00,10.01); custom:LIST for values of your "
                  "own, auto to recognise each")
      ->required();
  electrode
      .add_option("--buffer-set", options.bufferSet,
                  "the buffers' tables: nist or technical (default: the set "
                  "that holds all of them; technical with auto)")
      ->check(CLI::IsMember({"nist", "technical"}));
  DefineWaitOptions(electrode, options.stable,
                    "when mV and temperature are stable: DELTA/WINDOW "
                    "(default: each channel's own criterion)",
                    options.timeout, "give up a buffer not stable after this");
  invocation.fileOptions.push_back(
      {electrode.add_option("--log", options.log,
                            "append the result to the electrode's history"),
       &options.log});
  DefineFormatOption(electrode, options.format, {"text", "json"});
}

}  // namespace

const LabCommand kElectrodeCommand = {
    .name = "electrode",
    .summary = "check the electrode's slope and offset in buffers",
    .usage =
        "  electrode --buffers LIST|custom:LIST|auto [--buffer-set "
        "nist|technical]\n"
        "            [--stable [DELTA/WINDOW]] [--timeout DURATION]\n"
        "            [--log FILE.csv] [--format text|json]\n",
    .opensPort = true,
    .endsCleanlyAtAStop = true,
    .define = DefineElectrode,
    .run = RunInSession<ElectrodeRequest, ElectrodeRequestOf, RunElectrode>,
};
