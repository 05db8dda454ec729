#include "lab/cli/doctor_line.h"

#include "lab/diagnosis/doctor_command.h"

namespace {

struct DoctorOptions {
  bool report = false;
} options;

void DefineDoctor(CLI::App& doctor, Invocation&) {
  doctor.add_flag("--report", options.report,
                  "add a block to paste into a bug report");
}

int RunDoctorCommand(Invocation& invocation) {
  return RunDoctor({invocation.port, options.report});
}

}  // namespace

const LabCommand kDoctorCommand = {
    .name = "doctor",
    .summary = "check the port and the meter step by step, with remedies",
    .usage = "  doctor    [--report]\n",
    .opensPort = true,
    .endsCleanlyAtAStop = false,
    .define = DefineDoctor,
    .run = RunDoctorCommand,
};
