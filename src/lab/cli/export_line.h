#pragma once
// The command line of export: a record written as an .xlsx workbook.

#include "lab/cli/lab_command.h"

extern const LabCommand kExportCommand;
