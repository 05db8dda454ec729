#pragma once
// The command line of read: the meter read once.

#include "lab/cli/lab_command.h"

extern const LabCommand kReadCommand;
