#pragma once
// The command line of doctor: the port and the meter checked step by step.

#include "lab/cli/lab_command.h"

extern const LabCommand kDoctorCommand;
