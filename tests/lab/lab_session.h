#pragma once
// A phm210-lab session run in the background, so that a test can signal it
// while it logs: standard output and standard error go to files.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct BackgroundOptions {
  std::vector<std::pair<std::string, std::string>> environment;  // set
  bool stderrTerminal = false;  // standard error on a pseudo-terminal
  bool inputPipe = false;       // standard input fed by Feed
  // Standard input a pseudo-terminal instead, fed by Feed as if typed.
  bool inputTerminal = false;
};

class BackgroundRun {
 public:
  BackgroundRun(const std::string& program,
                const std::vector<std::string>& arguments,
                const BackgroundOptions& options = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  void Signal(int signal);
  // Writes a line on standard input (inputPipe); CloseInput ends the input.
  void Feed(const std::string& line);
  void CloseInput();
  // Waits for the end: the exit status, or -1 when a signal ended it.
  int Wait();
  // The run's process (until Wait), e.g. for prlimit.
  pid_t Pid() const { return pid_; }
  // The largest resident size the run reached, in kilobytes (after Wait).
  long MaxResidentKilobytes() const { return maxResidentKb_; }
  std::string Output() const;
  // Standard error as written: from the file, or what the terminal received
  // (read once the run has ended).
  std::string Errors() const;
  // Waits until standard error holds `part` at least `times` times: false
  // when it still does not after `limit` (the run said something else, or
  // nothing).
  bool AwaitErrors(const std::string& part, std::size_t times = 1,
                   std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's controlling side
  int input_ = -1;     // the writing end of standard input
  long maxResidentKb_ = 0;
  std::string terminalBytes_;
  std::string outputPath_;
  std::string errorsPath_;
};

// Whole lines of the text; false for a text whose last line has no end.
bool SplitWholeLines(const std::string& text, std::vector<std::string>& lines);

// How many times `part` stands in the text (overlapping ones each count):
// how many points or buffers a run has reported so far.
std::size_t Count(const std::string& text, const std::string& part);
