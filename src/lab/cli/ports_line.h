#pragma once
// The command line of ports: the serial ports listed.

#include "lab/cli/lab_command.h"

extern const LabCommand kPortsCommand;
