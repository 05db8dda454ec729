// Starts a program again and again, its standard output on /dev/null, and
// prints the mean wall time of one start and wait in microseconds, from the
// fastest of several rounds (on a busy machine the slower rounds measure the
// other work).
//
// posix_spawn, not a shell: a shell's own fork would cost about as much as
// the start measured, and hide the difference between two programs.
//
// Usage: start_timer RUNS ROUNDS PROGRAM [ARGUMENT...]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: start_timer RUNS ROUNDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const long runs = std::atol(argv[1]);
  const long rounds = std::atol(argv[2]);
  char** program = argv + 3;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  double best = 0;
  for (long round = 0; round < rounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    for (long run = 0; run < runs; ++run) {
      pid_t child;
      if (posix_spawn(&child, program[0], &actions, nullptr, program,
                      environ) != 0) {
        std::perror(program[0]);
        return 1;
      }
      int status;
      waitpid(child, &status, 0);
    }
    const std::chrono::duration<double, std::micro> took =
        std::chrono::steady_clock::now() - started;
    const double perStart = took.count() / static_cast<double>(runs);
    if (round == 0 || perStart < best) best = perStart;
  }
  std::printf("%.1f\n", best);
  return 0;
}
