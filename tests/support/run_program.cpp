#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<std::string> LauncherWords() {
  std::vector<std::string> words;
  const char* launcher = std::getenv("PHM210_LAUNCHER");
  if (launcher == nullptr) return words;
  std::istringstream stream(launcher);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& [key, value] : options.environment) {
      if (key == name) overridden = true;
    }
    if (!overridden) result.push_back(text);
  }
  for (const auto& [key, value] : options.environment) {
    if (!value.empty()) result.push_back(key + "=" + value);
  }
  return result;
}

std::chrono::milliseconds Milliseconds(const timeval& time) {
  return std::chrono::milliseconds(time.tv_sec * 1000 + time.tv_usec / 1000);
}

void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads everything from `fd` until end of file (or EIO, which a pseudo-terminal
// master reports once the child has closed its side), while the child runs.
void Drain(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // 0, EIO or EAGAIN
  }
}

// A pseudo-terminal in raw mode, so that it passes the program's bytes as
// they are: the parent reads `ours`, the child writes to `theirs`.
void OpenRawTerminal(int& ours, int& theirs) {
  ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ours < 0 || grantpt(ours) != 0 || unlockpt(ours) != 0) {
    Fail("posix_openpt");
  }
  theirs = open(ptsname(ours), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (theirs < 0) Fail("open pty");
  termios settings;
  tcgetattr(theirs, &settings);
  cfmakeraw(&settings);
  tcsetattr(theirs, TCSANOW, &settings);
}

// In the child: a new session whose controlling terminal is `path`, as a
// login shell has. For a background run the child stays as that shell, in
// the terminal's foreground, and the program runs in a process group of its
// own below it, as a job started with "&"; the shell passes the job's end on
// as its own. Returns in the process that is to run the program.
void EnterTerminalSession(const char* path, bool inBackground) {
  setsid();
  const int terminal = open(path, O_RDWR);
  if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(125);
  close(terminal);
  if (!inBackground) return;
  const pid_t job = fork();
  if (job < 0) _exit(125);
  if (job == 0) {
    setpgid(0, 0);
    return;
  }
  setpgid(job, job);
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

}  // namespace

std::string BuiltProgram(const std::string& name) {
  return std::string(PHM210_BUILD_DIR) + "/" + name;
}

std::string ProgramUnderTest() {
  const char* path = std::getenv("PHM210_PROGRAM");
  return path != nullptr && *path != '\0' ? path : BuiltProgram("phm210");
}

int ProbeRunAs(uid_t user, gid_t group) {
  RunOptions probe;
  probe.arguments = {"titre"};
  probe.runAs = {{user, group}};
  return RunProgram(ProgramUnderTest(), probe).exitStatus;
}

std::string ProgramFileName() {
  const std::string path = ProgramUnderTest();
  return path.substr(path.find_last_of('/') + 1);
}

std::optional<std::string> ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  const std::string directories = path;
  std::size_t start = 0;
  while (true) {
    const std::size_t end =
        std::min(directories.find(':', start), directories.size());
    // An empty entry names the current directory, as for a shell.
    std::string directory = directories.substr(start, end - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    struct stat facts {};
    if (stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == directories.size()) return std::nullopt;
    start = end + 1;
  }
}

bool UnderWine() {
  const char* value = std::getenv("PHM210_UNDER_WINE");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  std::vector<std::string> argv = LauncherWords();
  argv.push_back(program);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  const std::vector<std::string> envp = ChildEnvironment(options);

  int stdoutRead = -1;   // parent's end
  int stdoutWrite = -1;  // child's fd 1
  std::string filePath;
  switch (options.stdoutKind) {
    case StdoutKind::Pipe:
    case StdoutKind::BrokenPipe: {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
      stdoutRead = fds[0];
      stdoutWrite = fds[1];
      if (options.stdoutKind == StdoutKind::BrokenPipe) {
        close(stdoutRead);
        stdoutRead = -1;
      }
      break;
    }
    case StdoutKind::File: {
      char name[] = "/tmp/phm210-stdout-XXXXXX";
      stdoutWrite = mkostemp(name, O_CLOEXEC);
      if (stdoutWrite < 0) Fail("mkostemp");
      filePath = name;
      break;
    }
    case StdoutKind::Terminal:
      OpenRawTerminal(stdoutRead, stdoutWrite);
      break;
    case StdoutKind::DevFull:
      stdoutWrite = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (stdoutWrite < 0) Fail("open /dev/full");
      break;
    case StdoutKind::Closed:
      break;
  }
  int stderrEnds[2];  // [0] the parent's end, [1] the child's fd 2
  if (options.stderrKind == StderrKind::Terminal) {
    OpenRawTerminal(stderrEnds[0], stderrEnds[1]);
  } else if (pipe2(stderrEnds, O_CLOEXEC) != 0) {
    Fail("pipe");
  }
  if (options.stderrKind == StderrKind::Closed ||
      options.stderrKind == StderrKind::BrokenPipe) {
    close(stderrEnds[0]);
    stderrEnds[0] = -1;
  }
  // A file the child writes must be writable by the user it becomes.
  if (options.runAs && !filePath.empty() &&
      fchown(stdoutWrite, options.runAs->first, options.runAs->second) != 0) {
    Fail("fchown");
  }

  // Built before the fork: a child of a threaded test may not allocate.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& e : envp) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (!options.controllingTerminal.empty()) {
      EnterTerminalSession(options.controllingTerminal.c_str(),
                           options.inBackground);
    }
    if (options.runAs &&
        (setgroups(0, nullptr) != 0 || setgid(options.runAs->second) != 0 ||
         setuid(options.runAs->first) != 0)) {
      _exit(126);
    }
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (devNull > 2) close(devNull);
    if (stdoutWrite >= 0) {
      dup2(stdoutWrite, 1);
    } else {
      close(1);
    }
    if (options.stderrKind == StderrKind::Closed) {
      close(2);
    } else {
      dup2(stderrEnds[1], 2);
    }
    for (const auto& [resource, limit] : options.resourceLimits) {
      const rlimit both = {limit, limit};
      if (setrlimit(resource, &both) != 0) _exit(126);
    }
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // A terminal's child side stays open here until the child is gone, so
  // that reading it never sees a hang-up before the child has written.
  if (options.stderrKind != StderrKind::Terminal) close(stderrEnds[1]);
  if (options.stdoutKind != StdoutKind::Terminal && stdoutWrite >= 0) {
    close(stdoutWrite);
  }

  RunResult result;
  const auto deadline = started + options.timeLimit;
  int status = 0;
  rusage usage{};
  bool reaped = false;
  bool signalled = false;
  while (!reaped) {
    if (options.signalAfter && !signalled &&
        std::chrono::steady_clock::now() - started >=
            options.signalAfter->second) {
      kill(child, options.signalAfter->first);
      signalled = true;
    }
    pollfd fds[2] = {{stdoutRead, POLLIN, 0}, {stderrEnds[0], POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      result.timedOut = true;
    }
    poll(fds, 2, 10);
    char chunk[4096];
    if (stdoutRead >= 0 && (fds[0].revents & POLLIN)) {
      const ssize_t n = read(stdoutRead, chunk, sizeof chunk);
      if (n > 0) result.output.append(chunk, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(stderrEnds[0], chunk, sizeof chunk);
      if (n > 0) result.stderrOutput.append(chunk, static_cast<std::size_t>(n));
    }
    if (wait4(child, &status, WNOHANG, &usage) == child) reaped = true;
  }
  result.processorTime =
      Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);

  if (options.stdoutKind == StdoutKind::Terminal) {
    close(stdoutWrite);
    fcntl(stdoutRead, F_SETFL, O_NONBLOCK);
  }
  if (stdoutRead >= 0) {
    Drain(stdoutRead, result.output);
    close(stdoutRead);
  }
  if (options.stderrKind == StderrKind::Terminal) {
    close(stderrEnds[1]);
    fcntl(stderrEnds[0], F_SETFL, O_NONBLOCK);
  }
  Drain(stderrEnds[0], result.stderrOutput);
  close(stderrEnds[0]);
  if (!filePath.empty()) {
    const int fd = open(filePath.c_str(), O_RDONLY);
    Drain(fd, result.output);
    close(fd);
    unlink(filePath.c_str());
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
    result.startFailed = result.exitStatus == 126 || result.exitStatus == 127;
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
