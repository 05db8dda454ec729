// A fault of qemu-i386, shown by the smallest program: once a second thread
// exists, the main thread's thread pointer (the %gs segment) is that of the
// second thread after the main thread returns from a signal handler. An
// i386 kernel keeps each thread's thread-local-storage descriptor apart; the
// likely cause is that qemu-i386 keeps one descriptor table for all threads,
// whose entry the thread creation overwrites, and reloads the main thread's
// segment from it on the return from the handler. glibc then takes the main
// thread for the other one: pthread_join on it fails with EDEADLK, and
// std::thread::join ends the program. Our test that waits for serial input
// in a storm of signals has its writer in a process of its own for this
// reason.
//
//   make qemu-i386-fault   (prints "correct" or what went wrong; status 1
//                           when the fault shows)

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The running thread's descriptor as glibc finds it (THREAD_SELF): the word
// at %gs:8. Read anew each time, unlike pthread_self, which the compiler may
// fold into a single call.
unsigned long ThreadSelf() {
  unsigned long self;
  asm volatile("movl %%gs:8, %0" : "=r"(self));
  return self;
}

}  // namespace

int main() {
  signal(SIGUSR1, [](int) {});
  const unsigned long before = ThreadSelf();
  pthread_t second;
  pthread_create(
      &second, nullptr,
      [](void*) -> void* {
        pause();
        return nullptr;
      },
      nullptr);
  usleep(100000);  // the second thread runs
  const unsigned long started = ThreadSelf();
  raise(SIGUSR1);  // handled by the main thread, which returns from it
  const unsigned long after = ThreadSelf();
  std::printf(
      "qemu-i386 thread pointer: the main thread's is %#lx before the second "
      "thread, %#lx while it runs, %#lx after a signal handler (the second "
      "thread's is %#lx): %s\n",
      before, started, after, static_cast<unsigned long>(second),
      after == before ? "correct"
                      : "wrong, the main thread now has the second thread's");
  return after == before ? 0 : 1;
}
