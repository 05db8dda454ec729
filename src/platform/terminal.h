#pragma once
// Seam: whether a person watches standard error (live progress lines go
// only there) and whether a person types the input.

#include "platform/standard_error.h"  // StandardErrorIsTerminal

// Whether standard input is a terminal, where a person types (rather than a
// pump or a script); on Windows, a console.
bool StandardInputIsTerminal();
