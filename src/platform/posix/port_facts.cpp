#include "platform/port_facts.h"

#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/posix/serial_diagnostics.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/user_database.h"

namespace {

int Descriptor(const SerialDevice& device) {
  return static_cast<int>(device.handle);
}

std::string RealPath(const std::string& path) {
  std::string resolved;
  if (char* real = realpath(path.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  return resolved;
}

std::string CommandName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The processes that hold a whole-file lock on the device, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 00:19:7 0 EOF" (major:minor in hex).
std::set<int> LockingPids(const struct stat& device) {
  std::set<int> pids;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) continue;  // a waiter
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, id;
    fields >> number >> kind >> advisory >> access >> pid >> id;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) {
      continue;
    }
    if (major == major(device.st_dev) && minor == minor(device.st_dev) &&
        inode == device.st_ino) {
      pids.insert(std::atoi(pid.c_str()));
    }
  }
  return pids;
}

}  // namespace

std::string DevicePathOfPort(const std::string& portName) {
  return DevicePathForPortName(
             portName,
             [](const char* name) -> const char* { return std::getenv(name); })
      .path;
}

DeviceNode LookAtDeviceNode(const std::string& path) {
  DeviceNode node;
  struct stat named;
  if (stat(path.c_str(), &named) != 0) {
    node.missingWhy = std::strerror(errno);
    return node;
  }
  node.exists = true;
  if (!S_ISCHR(named.st_mode)) {
    node.notADevice = KindOfNonDevice(named.st_mode);
  } else if (!MayBeATerminal(named.st_rdev)) {
    // /dev/null and its kind are never opened as a port.
    node.notADevice = "a character device but no terminal";
  }
  const std::string real = RealPath(path);
  if (!real.empty() && real != path) node.leadsTo = real;
  node.mayOpen = access(path.c_str(), R_OK | W_OK) == 0;
  node.owner = UserNameOrNumber(named.st_uid);
  node.group = GroupNameOrNumber(named.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", named.st_mode & 07777);
  node.mode = mode;
  node.groupMayOpen =
      (named.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return node;
}

std::vector<PortHolder> PortHolders(const std::string& path) {
  std::vector<PortHolder> holders;
  const std::string real = RealPath(path);
  struct stat device;
  if (real.empty() || stat(real.c_str(), &device) != 0) return holders;
  const std::set<int> locking = LockingPids(device);
  const int self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::atoi(pid.c_str()) == self) continue;
    const std::string fdDirectory = "/proc/" + pid + "/fd";
    DIR* fds = opendir(fdDirectory.c_str());
    if (fds == nullptr) continue;
    bool hasIt = false;
    while (const dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[PATH_MAX];
      const std::string link = fdDirectory + "/" + fd->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      if (std::string(target, static_cast<std::size_t>(length)) == real) {
        hasIt = true;
        break;
      }
    }
    closedir(fds);
    if (!hasIt) continue;
    const int number = std::atoi(pid.c_str());
    holders.push_back({number, CommandName(pid), locking.count(number) > 0});
  }
  closedir(proc);
  return holders;
}

namespace {

std::vector<std::string> LinksLeadingTo(const std::string& directory,
                                        const std::string& real) {
  std::vector<std::string> links;
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return links;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = directory + "/" + entry->d_name;
    if (RealPath(link) == real) links.push_back(link);
  }
  closedir(folder);
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace

StableNames StableNamesOf(const std::string& path) {
  const std::string real = RealPath(path);
  if (real.empty()) return {};
  return {LinksLeadingTo("/dev/serial/by-id", real),
          LinksLeadingTo("/dev/serial/by-path", real)};
}

std::string DeviceDriverOf(const std::string& path) {
  const std::string real = RealPath(path.empty() ? "." : path);
  const std::string name = real.substr(real.find_last_of('/') + 1);
  const std::string driver =
      RealPath("/sys/class/tty/" + name + "/device/driver");
  if (driver.empty()) return {};
  return driver.substr(driver.find_last_of('/') + 1);
}

LowLatency LowLatencyOf(const SerialDevice& device) {
#if defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
  serial_struct serial;
  std::memset(&serial, 0, sizeof serial);
  if (ioctl(Descriptor(device), TIOCGSERIAL, &serial) != 0) {
    return LowLatency::NotOffered;
  }
  return (serial.flags & ASYNC_LOW_LATENCY) != 0 ? LowLatency::On
                                                 : LowLatency::Off;
#else
  (void)device;
  return LowLatency::NotOffered;
#endif
}

std::optional<LineNow> LineNowOf(const SerialDevice& device) {
  termios now;
  if (tcgetattr(Descriptor(device), &now) != 0) return std::nullopt;
  LineNow line;
  line.settings = LineSettingsOfTermios(now);
  line.flowControl = (now.c_iflag & (IXON | IXOFF)) != 0;
#ifdef CRTSCTS
  if ((now.c_cflag & CRTSCTS) != 0) line.flowControl = true;
#endif
  return line;
}

std::string SystemDescription() {
  utsname system;
  if (uname(&system) != 0) return "unknown";
  return std::string(system.sysname) + " " + system.release + " " +
         system.version + " " + system.machine;
}
