#pragma once
// Seam: whether standard error is a terminal that a person watches, so that
// live progress lines go only there.

bool StandardErrorIsTerminal();
