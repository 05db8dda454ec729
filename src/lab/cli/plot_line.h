#pragma once
// The command line of plot: a record drawn as a picture.

#include "lab/cli/lab_command.h"

extern const LabCommand kPlotCommand;
