#pragma once
// Seam: whether standard error is a terminal that a person watches, so that
// live progress lines go only there, and whether a person types the input.

bool StandardErrorIsTerminal();

// Whether standard input is a terminal, where a person types (rather than a
// pump or a script).
bool StandardInputIsTerminal();
