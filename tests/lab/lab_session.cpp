#include "lab_session.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "scratch_files.h"

namespace {

std::string TemporaryFile(const char* pattern) {
  std::string name = pattern;
  const int file = mkstemp(name.data());
  if (file < 0) throw std::runtime_error("mkstemp");
  close(file);
  return name;
}

void DrainTerminal(int terminal, std::string& bytes) {
  const int flags = fcntl(terminal, F_GETFL);
  fcntl(terminal, F_SETFL, flags | O_NONBLOCK);
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(terminal, chunk, sizeof chunk);
    if (count <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

BackgroundRun::BackgroundRun(const std::string& program,
                             const std::vector<std::string>& arguments,
                             const BackgroundOptions& options)
    : outputPath_(TemporaryFile("/tmp/phm210-lab-out-XXXXXX")),
      errorsPath_(TemporaryFile("/tmp/phm210-lab-err-XXXXXX")) {
  std::string terminalPath;
  if (options.stderrTerminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
      throw std::runtime_error("posix_openpt");
    }
    terminalPath = ptsname(terminal_);
  }
  std::string inputTerminalPath;
  if (options.inputTerminal) {
    input_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input_ < 0 || grantpt(input_) != 0 || unlockpt(input_) != 0) {
      throw std::runtime_error("posix_openpt");
    }
    inputTerminalPath = ptsname(input_);
  }
  int inputPipe[2] = {-1, -1};
  // A run that ended before its input fails the test's Feed instead of
  // killing the test.
  if (options.inputPipe) std::signal(SIGPIPE, SIG_IGN);
  if (options.inputPipe && pipe2(inputPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    const int output = open(outputPath_.c_str(), O_WRONLY | O_TRUNC);
    const int errors = options.stderrTerminal
                           ? open(terminalPath.c_str(), O_RDWR | O_NOCTTY)
                           : open(errorsPath_.c_str(), O_WRONLY | O_TRUNC);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    if (options.inputPipe) dup2(inputPipe[0], STDIN_FILENO);
    if (options.inputTerminal) {
      const int typed = open(inputTerminalPath.c_str(), O_RDWR | O_NOCTTY);
      dup2(typed, STDIN_FILENO);
    }
    setenv("LC_ALL", "C", 1);
    for (const auto& [name, value] : options.environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  if (options.inputPipe) {
    close(inputPipe[0]);
    input_ = inputPipe[1];
  }
}

void BackgroundRun::Feed(const std::string& line) {
  const std::string text = line + "\n";
  if (input_ < 0 || write(input_, text.data(), text.size()) !=
                        static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot feed the run's input");
  }
}

void BackgroundRun::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (terminal_ >= 0) close(terminal_);
  CloseInput();
  unlink(outputPath_.c_str());
  unlink(errorsPath_.c_str());
}

void BackgroundRun::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int BackgroundRun::Wait() {
  int status = 0;
  if (pid_ <= 0) return -1;
  // The terminal holds a few kilobytes: read it while the run goes on, so
  // that the run never blocks on it.
  rusage usage{};
  while (wait4(pid_, &status, terminal_ >= 0 ? WNOHANG : 0, &usage) <= 0) {
    if (terminal_ < 0 && errno != EINTR) return -1;
    if (terminal_ >= 0) {
      DrainTerminal(terminal_, terminalBytes_);
      usleep(10000);
    }
  }
  if (terminal_ >= 0) DrainTerminal(terminal_, terminalBytes_);
  pid_ = -1;
  maxResidentKb_ = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundRun::Output() const { return FileBytes(outputPath_); }
std::string BackgroundRun::Errors() const {
  return terminal_ >= 0 ? terminalBytes_ : FileBytes(errorsPath_);
}

bool SplitWholeLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool BackgroundRun::AwaitErrors(const std::string& part, std::size_t times,
                                std::chrono::seconds limit) const {
  const auto due = std::chrono::steady_clock::now() + limit;
  while (Count(Errors(), part) < times) {
    if (std::chrono::steady_clock::now() > due) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}
