#pragma once
// The command line of help: the help of one command, or of all.

#include "lab/cli/lab_command.h"

extern const LabCommand kHelpCommand;
