#pragma once
// Where rows go: standard output or a file. Each piece of text reaches the
// system in one write, and one that could not be written whole is taken
// back from a file, so that a session ended at any moment, by a signal, a
// full disk or a size limit, leaves only whole rows behind.

#include <cstdint>
#include <string>
#include <string_view>

struct RowOutput {
  int descriptor = -1;  // -1: none
  std::string name;     // for messages: "standard output" or the file's path
};

inline bool IsOpen(const RowOutput& output) { return output.descriptor >= 0; }

RowOutput StandardOutputRows();

enum class OpenOutcome { Opened, Exists, Failed };

// A new file, or the end of an existing one with `append`. On failure
// `error` tells why.
OpenOutcome OpenRowFile(const std::string& path, bool append, RowOutput& output,
                        std::string& error);

// Whether the file is empty (new, or appended to while empty); true for
// what is no file.
bool OutputIsEmpty(const RowOutput& output);

// Writes the text. Returns false, with the reason in `error`, when it could
// not all be written; a file then ends as it did before.
bool WriteWhole(RowOutput& output, std::string_view text, std::string& error);

// The length of a file written so far; -1 for what is no regular file.
std::int64_t OutputLength(const RowOutput& output);

// Cuts a file back to `length`, taking back what was written after it;
// what is written next follows on from there.
void CutOutputTo(RowOutput& output, std::int64_t length);

void CloseRowOutput(RowOutput& output);
