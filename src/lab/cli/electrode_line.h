#pragma once
// The command line of electrode: the electrode's check in buffers.

#include "lab/cli/lab_command.h"

extern const LabCommand kElectrodeCommand;
