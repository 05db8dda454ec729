#include "lab/cli/ports_line.h"

#include "lab/diagnosis/ports_command.h"
#include "platform/serial_ports.h"

namespace {

struct PortsOptions {
  std::string format = "text";
} options;

void DefinePorts(CLI::App& ports, Invocation&) {
  DefineFormatOption(ports, options.format, {"text", "json"});
}

int RunPortsCommand(Invocation&) {
  return RunPorts({options.format == "json"}, ListSerialPorts);
}

}  // namespace

const LabCommand kPortsCommand = {
    .name = "ports",
    .summary = "list the serial ports, their names, access and holders",
    .usage = "  ports     [--format text|json]\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefinePorts,
    .run = RunPortsCommand,
};
