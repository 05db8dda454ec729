#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "platform/posix/serial_diagnostics.h"
#include "platform/posix/serial_posix.h"
#include "platform/serial_trace.h"
#include "platform/tick_clock.h"
#include "platform/trace_output.h"

namespace {

// Pause between two attempts to open a port that another process holds:
// short against the one-second reply limit, long enough not to load the
// machine.
constexpr std::uint32_t kRetryPauseMs = 5;

int Descriptor(const SerialDevice& device) {
  return static_cast<int>(device.handle);
}

int PollTimeout(std::uint32_t milliseconds) {
  return static_cast<int>(std::min<std::uint32_t>(milliseconds, INT_MAX));
}

// A descriptor of 0, 1 or 2 would make a later write on standard output go to
// the meter when the program was started with those streams closed.
int MoveAboveStandardStreams(int descriptor) {
  if (descriptor > STDERR_FILENO) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(descriptor);
  return moved;
}

// The line as this run found it, handed back at the close so that a port
// shared with other software keeps the settings that software relies on.
struct FoundLine {
  int descriptor = -1;
  termios settings{};
};
FoundLine foundLine;

enum class OpenAttempt { Opened, Held, Failed, NotAPort };

// Why a descriptor is no port, or nullptr for a serial line that this run
// may use. Decided on the descriptor itself, so that a path that changes
// between a look and the opening cannot slip a file in.
const char* WhyNotAPort(int descriptor) {
  struct stat opened;
  if (fstat(descriptor, &opened) != 0) return "it cannot be looked at";
  if (!S_ISCHR(opened.st_mode)) return KindOfNonDevice(opened.st_mode);
  if (!isatty(descriptor)) return "a character device but no terminal";
  // Only the terminal this run was started from answers this: the user's
  // screen and keyboard, never a meter. Touching it would stop a background
  // run (SIGTTOU) or leave the user's terminal raw.
  if (tcgetsid(descriptor) != -1) return "the terminal this run belongs to";
  return nullptr;
}

// One attempt to open `path` for this process alone. O_NONBLOCK keeps a
// missing carrier from blocking the open. The lock keeps out every other run
// of this program, root's too, and the kernel drops it with the last
// descriptor however the run ends, even by SIGKILL. (A terminal's exclusive
// mode would outlive a killed run on a pseudo-terminal and lock every later
// run out.) `error` tells why an attempt failed; `notAPort` why a device
// that opened is no port.
OpenAttempt TryOpenExclusive(const std::string& path, int& descriptor,
                             int& error, const char*& notAPort) {
  descriptor = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    error = errno;
    // EBUSY: another program holds the terminal in exclusive mode.
    return (error == EBUSY || error == EINTR) ? OpenAttempt::Held
                                              : OpenAttempt::Failed;
  }
  descriptor = MoveAboveStandardStreams(descriptor);
  if (descriptor < 0) {
    error = errno;
    return OpenAttempt::Failed;
  }
  notAPort = WhyNotAPort(descriptor);
  if (notAPort != nullptr) {
    close(descriptor);
    descriptor = -1;
    return OpenAttempt::NotAPort;
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 &&
      (errno == EWOULDBLOCK || errno == EINTR)) {
    error = errno;
    close(descriptor);
    descriptor = -1;
    return OpenAttempt::Held;
  }
  return OpenAttempt::Opened;
}

// USB serial adapters hold received bytes for up to 16 ms before passing
// them on; the low-latency mode passes them on at once. A device without the
// mode (a pseudo-terminal) refuses the request, which changes nothing else.
void RequestLowLatency(int descriptor) {
#if defined(TIOCGSERIAL) && defined(TIOCSSERIAL) && defined(ASYNC_LOW_LATENCY)
  serial_struct serial;
  std::memset(&serial, 0, sizeof serial);
  if (ioctl(descriptor, TIOCGSERIAL, &serial) != 0) {
    TraceLine("low latency: not offered by this device (%s); going on without",
              std::strerror(errno));
    return;
  }
  if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
    TraceLine("low latency: already on");
    return;
  }
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(descriptor, TIOCSSERIAL, &serial) != 0) {
    TraceLine("low latency: refused (%s); going on without",
              std::strerror(errno));
    return;
  }
  TraceLine("low latency: on");
#else
  (void)descriptor;
  TraceLine("low latency: this system has no such request; going on without");
#endif
}

// Who holds the device, for the trace: the process that locks it first, as
// the diagnosis names it ("phm210-lab, pid 1234 (locked)"). Without one in
// sight (another user's process) only the kind of hold is known.
std::string HolderOf(const std::string& path, int error) {
  const char* hold = error == EBUSY ? " (busy)" : " (locked)";
  std::vector<PortHolder> holders = PortHolders(path);
  std::stable_partition(holders.begin(), holders.end(),
                        [](const PortHolder& holder) { return holder.locks; });
  if (holders.empty()) return std::string("another program") + hold;
  return holders.front().name + ", pid " + std::to_string(holders.front().pid) +
         hold;
}

void MarkLost(SerialDevice& device, const char* why) {
  if (!device.lost) TraceLine("the device went away: %s", why);
  device.lost = true;
}

}  // namespace

SerialDevice OpenSerialDevice(const char* portName,
                              std::uint32_t holderWaitMs) {
  const ResolvedPort port = DevicePathForPortName(
      portName,
      [](const char* name) -> const char* { return std::getenv(name); });
  const std::string& path = port.path;
  if (TraceEnabled()) TraceDevicePath(portName, port);
  // Files, FIFOs and devices other than terminals are never opened at all:
  // opening a FIFO would already wake a program that waits to write into
  // it, and opening some devices acts by itself (a watchdog starts its
  // count-down). The descriptor decides again once opened.
  struct stat named;
  if (stat(path.c_str(), &named) == 0) {
    if (!S_ISCHR(named.st_mode)) {
      TraceNotAPort(path, KindOfNonDevice(named.st_mode));
      return {};
    }
    if (!MayBeATerminal(named.st_rdev)) {
      TraceNotAPort(path, "a character device but no terminal");
      return {};
    }
  }
  const Deadline holderWait = StartDeadline(holderWaitMs);
  int descriptor = -1;
  int error = 0;
  const char* notAPort = nullptr;
  bool held = false;
  for (;;) {
    const OpenAttempt attempt =
        TryOpenExclusive(path, descriptor, error, notAPort);
    if (attempt == OpenAttempt::Opened) break;
    if (attempt == OpenAttempt::NotAPort) {
      TraceNotAPort(path, notAPort);
      return {};
    }
    if (attempt == OpenAttempt::Failed) {
      if (TraceEnabled()) TraceOpenFailure(path, error);
      return {};
    }
    if (!held) {
      if (TraceEnabled()) {
        TraceHeld(path, HolderOf(path, error).c_str(), holderWaitMs);
      }
      held = true;
    }
    const std::uint32_t left = Remaining(holderWait);
    if (left == 0) {
      TraceStillHeld(Passed(holderWait));
      return {};
    }
    PauseMilliseconds(std::min(kRetryPauseMs, left));
  }
  TraceOpened(path, held ? Passed(holderWait) : 0);
  RequestLowLatency(descriptor);
  termios settings;
  const bool hasSettings = tcgetattr(descriptor, &settings) == 0;
  if (hasSettings) {
    foundLine = FoundLine{descriptor, settings};
    if (TraceEnabled()) TraceFlowControlFoundOn(settings);
    MakeLineRaw(settings);
  }
  // Only now that the port is ours: what an earlier user left unread must not
  // be taken for this run's reply.
  tcflush(descriptor, TCIFLUSH);
  if (hasSettings) tcsetattr(descriptor, TCSANOW, &settings);
  return SerialDevice{descriptor, false};
}

bool ApplyLineSettings(SerialDevice& device, const LineSettings& settings) {
  if (!IsOpen(device)) return false;
  termios current;
  if (tcgetattr(Descriptor(device), &current) != 0) return false;
  if (!ApplyLineSettingsToTermios(current, settings)) {
    TraceLine("the line settings have no termios form on this system");
    return false;
  }
  if (tcsetattr(Descriptor(device), TCSANOW, &current) != 0) {
    TraceLine("the device refused the line settings: %s", std::strerror(errno));
    return false;
  }
  if (TraceEnabled()) TraceLineNow(Descriptor(device));
  return true;
}

std::size_t WriteSerialDevice(SerialDevice& device, const char* bytes,
                              std::size_t count, std::uint32_t timeoutMs) {
  if (!IsOpen(device)) return 0;
  const Deadline limit = StartDeadline(timeoutMs);
  std::size_t written = 0;
  while (written < count && !device.lost) {
    const ssize_t result =
        write(Descriptor(device), bytes + written, count - written);
    if (result > 0) {
      written += static_cast<std::size_t>(result);
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      MarkLost(device, std::strerror(errno));
      break;
    }
    // The output queue is full: wait for room, within the time limit.
    const std::uint32_t left = Remaining(limit);
    if (left == 0) break;
    pollfd room{Descriptor(device), POLLOUT, 0};
    if (poll(&room, 1, PollTimeout(left)) > 0 &&
        (room.revents & POLLOUT) == 0) {
      MarkLost(device, "hang-up or error while sending");
    }
  }
  return written;
}

std::uint32_t SerialInputCount(SerialDevice& device) {
  if (!IsOpen(device) || device.lost) return 0;
  int count = 0;
  if (ioctl(Descriptor(device), FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::uint32_t>(count);
}

std::size_t ReadSerialDevice(SerialDevice& device, char* into,
                             std::size_t count) {
  if (!IsOpen(device) || device.lost) return 0;
  for (;;) {
    const ssize_t result = read(Descriptor(device), into, count);
    if (result > 0) return static_cast<std::size_t>(result);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // End of file or a read error: the device went away.
    MarkLost(device,
             result == 0 ? "end of file (hang-up)" : std::strerror(errno));
    return 0;
  }
}

void WaitForSerialInput(SerialDevice& device, std::uint32_t timeoutMs) {
  if (!IsOpen(device) || device.lost) {
    PauseMilliseconds(timeoutMs);
    return;
  }
  pollfd input{Descriptor(device), POLLIN, 0};
  if (poll(&input, 1, PollTimeout(timeoutMs)) <= 0) return;  // time or signal
  if (SerialInputCount(device) > 0) return;
  // Woken with nothing to read: a hang-up or an error, which poll would
  // report again at once on every call from now on. The caller waits out
  // what is left of its own limit; pausing here for the whole of
  // `timeoutMs` would restart the wait.
  MarkLost(device, "woken with nothing to read (hang-up or error)");
}

bool CloseSerialDevice(SerialDevice& device) {
  if (!IsOpen(device)) return false;
  const int descriptor = Descriptor(device);
  // Bytes after the reply line go with the port, as they would on Windows,
  // so that no later run can take them for its own reply.
  tcflush(descriptor, TCIFLUSH);
  if (foundLine.descriptor == descriptor) {
    tcsetattr(descriptor, TCSANOW, &foundLine.settings);
    foundLine = FoundLine{};
  }
  device = SerialDevice{};
  return close(descriptor) == 0;  // also releases the lock
}

bool MayBeATerminal(dev_t device) {
#ifdef __linux__
  // Pseudo-terminals (virtual serial ports: socat, network bridges) are not
  // in the list.
  const unsigned deviceMajor = major(device);
  if (deviceMajor >= 136 && deviceMajor <= 143) return true;
  const std::string classLink = "/sys/dev/char/" + std::to_string(deviceMajor) +
                                ":" + std::to_string(minor(device)) +
                                "/subsystem";
  char target[PATH_MAX];
  const ssize_t length = readlink(classLink.c_str(), target, sizeof target);
  if (length <= 0) return true;
  const std::string_view deviceClass(target, static_cast<std::size_t>(length));
  return deviceClass.size() >= 4 &&
         deviceClass.substr(deviceClass.size() - 4) == "/tty";
#else
  (void)device;
  return true;
#endif
}
