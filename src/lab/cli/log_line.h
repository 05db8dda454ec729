#pragma once
// The command line of log: samples on a schedule.

#include "lab/cli/lab_command.h"

extern const LabCommand kLogCommand;
