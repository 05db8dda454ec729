#pragma once
// The failure report: a failure that reached the top of the run is written as
// the two-line report on ConsoleOut, and the run ends with status 1.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/failure.h"

// Called first in a run: from then on a failure is reported even when the
// runtime has no memory left for the exception that should carry it.
void ReportFailuresEvenWithoutMemory();

// The report is in force from the start-up step that reads the locale until
// EndRun withdraws it.
void PutFailureReportInForce();
void WithdrawFailureReport();

inline constexpr std::size_t kFailureReportCapacity = 1023;

// Composes the report text (without its final line end) into `report`, cut
// after kFailureReportCapacity bytes; returns its length. `location` is the
// raise site's distance from the module's load address.
std::size_t ComposeFailureReport(const Failure& failure,
                                 std::string_view moduleName,
                                 std::uint32_t location,
                                 char (&report)[kFailureReportCapacity + 1]);

// The failure path at the top of the run: writes the report on ConsoleOut and
// ends the run. Before the report is in force, the run ends with the
// one-line runtime error instead.
[[noreturn]] void ReportFailure(const Failure& failure);
