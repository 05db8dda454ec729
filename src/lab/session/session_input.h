#pragma once
// The lines a person types into titrate and electrode (or a script pipes
// in), as a session reads them: standard input for the program, a script
// for a test, nothing for a session whose input comes from elsewhere (the
// live view's page).

#include <cstdint>
#include <string>

#include "lab/common/input_lines.h"

class SessionInput {
 public:
  virtual ~SessionInput() = default;
  // The next line, without its end; a stop ends the wait for it at once.
  virtual LineOutcome NextLine(std::string& line) = 0;
  // The number of the line NextLine gave last, from 1.
  virtual std::uint64_t LineNumber() const = 0;
  // Whether a person types the lines, so that prompts are shown.
  virtual bool Interactive() const = 0;
  // Asked again and again while a point or buffer waits to become stable:
  // whether the person gave up that wait. Never for a script's lines, which
  // are its next entries however early they come.
  virtual bool WaitCancelled() { return false; }
};

// The program's standard input, read with InputLines' bound.
class StandardInput final : public SessionInput {
 public:
  LineOutcome NextLine(std::string& line) override;
  std::uint64_t LineNumber() const override { return lines_.lineNumber; }
  bool Interactive() const override;
  // At a terminal, a line "c" typed while the program waits; any other line
  // typed meanwhile is named and passed by.
  bool WaitCancelled() override;

 private:
  InputLines lines_;
};

// The word that gives up a wait for stability at the prompt.
inline constexpr const char* kCancelWord = "c";

// An input that has ended before its first line.
class NoInput final : public SessionInput {
 public:
  LineOutcome NextLine(std::string& line) override {
    line.clear();
    return LineOutcome::End;
  }
  std::uint64_t LineNumber() const override { return 0; }
  bool Interactive() const override { return false; }
};
