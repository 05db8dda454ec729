#pragma once
// The usage hint for a person who runs the program by hand.

// When standard error is a terminal and the run has no argument, or only
// "--help", "-h" or "--version", writes there the program's version, the
// form of a command and where the manual is. Nothing else about the run
// changes: such a run still writes nothing on standard output and ends with
// status 0, as every run does whose command name matches none. Calling
// programs never give their runs a terminal for standard error.
void OfferUsageHint();
