#pragma once
// The command line of titrate: a titration recorded point by point.

#include "lab/cli/lab_command.h"

extern const LabCommand kTitrateCommand;
