#pragma once
// The command line of serve: the live view, or the overview of many meters.

#include "lab/cli/lab_command.h"

extern const LabCommand kServeCommand;
