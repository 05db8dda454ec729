#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

int RunWithInput(const std::string& program, const std::string& input) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return kChildFailed;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[0], STDIN_FILENO);
  // The helper writes only where its script tells it: whatever it would put
  // on standard output (a picture, when it could not open its file) must not
  // mix into this program's own output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  std::string name = program;
  char* arguments[] = {name.data(), nullptr};
  pid_t child = -1;
  const int started =
      posix_spawnp(&child, name.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(channel[0]);
  if (started != 0) {
    close(channel[1]);
    return started == ENOENT ? kChildNotFound : kChildFailed;
  }
  // A child that stops reading early must not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t count =
        write(channel[1], input.data() + sent, input.size() - sent);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  close(channel[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kChildFailed;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildFailed;
}
