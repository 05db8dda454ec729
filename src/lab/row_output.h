#pragma once
// Where rows go: standard output or a file. Each piece of text is written
// whole and flushed at once, so that a session ended at any moment leaves
// only whole rows behind.

#include <cstdio>
#include <string>
#include <string_view>

struct RowOutput {
  std::FILE* stream = nullptr;
  std::string name;  // for messages: "standard output" or the file's path
};

// Standard output, fully buffered so that each row leaves in one write.
RowOutput StandardOutputRows();

enum class OpenOutcome { Opened, Exists, Failed };

// A new file, or the end of an existing one with `append`. On failure
// `error` tells why.
OpenOutcome OpenRowFile(const std::string& path, bool append, RowOutput& output,
                        std::string& error);

// Whether the file is empty (new, or appended to while empty).
bool OutputIsEmpty(RowOutput& output);

// Writes and flushes the text. Returns false, with the reason in `error`,
// when it could not all be written.
bool WriteWhole(RowOutput& output, std::string_view text, std::string& error);

void CloseRowOutput(RowOutput& output);
