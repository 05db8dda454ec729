#include "platform/posix/serial_diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/escaped_bytes.h"
#include "platform/posix/user_database.h"
#include "platform/serial_trace.h"
#include "platform/trace_output.h"

namespace {

const char* ErrorText(int error) { return std::strerror(error); }

std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : "-";
  const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                         S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  for (std::size_t i = 0; i < std::size(bits); ++i) {
    text += (mode & bits[i]) ? "rwx"[i % 3] : '-';
  }
  return text;
}

// Whether this process has the group now.
bool RunHasGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int filled = getgroups(count, groups.data());
  if (filled < 0) return false;
  groups.resize(static_cast<std::size_t>(filled));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

// On most systems serial devices belong to a group (dialout) whose members
// may read and write them.
std::vector<std::string> PermissionAdvice(const std::string& path) {
  struct stat device;
  if (stat(path.c_str(), &device) != 0) {
    return {std::string("its owner cannot be looked at either (") +
            ErrorText(errno) +
            "): a directory on the way to it may be closed to this user"};
  }
  const std::string groupName = GroupNameOrNumber(device.st_gid);
  const uid_t user = geteuid();
  const std::string userName = UserNameOrNumber(user);
  std::vector<std::string> advice{
      path + " belongs to user " + UserNameOrNumber(device.st_uid) +
      " and group " + groupName + ", mode " + ModeText(device.st_mode) +
      "; this run is user " + userName};
  const mode_t readWrite = S_IRGRP | S_IWGRP;
  if ((device.st_mode & readWrite) != readWrite) {
    advice.push_back("group " + groupName +
                     " may not read and write it either: the usual remedy is "
                     "a udev rule that gives the device to a group such as "
                     "dialout with mode 0660 (ask the administrator)");
    return advice;
  }
  if (RunHasGroup(device.st_gid)) {
    advice.push_back("this run has group " + groupName +
                     " and is still refused: an access-control list or a "
                     "security module stands in the way (ask the "
                     "administrator)");
    return advice;
  }
  const std::optional<UserEntry> userEntry = UserNumbered(user);
  if (userEntry && UserListedInGroup(userEntry->name, userEntry->primaryGroup,
                                     device.st_gid)) {
    advice.push_back("user " + userName + " is in group " + groupName +
                     ", but this login session does not have it yet: log out "
                     "and in again (or start a shell with: newgrp " +
                     groupName + ")");
    return advice;
  }
  advice.push_back("the usual remedy: add user " + userName + " to group " +
                   groupName + " (sudo usermod -aG " + groupName + " " +
                   userName + "), then log out and in again");
  return advice;
}

namespace {

void TracePermissionAdvice(const std::string& path) {
  for (const std::string& line : PermissionAdvice(path)) {
    TraceLine("%s", line.c_str());
  }
}

// Flow control that another program left on the line is switched off for
// the exchange: a meter that does not drive CTS, or a stray XOFF, would hold
// the query back.
std::string FlowControlNames(const termios& found) {
  std::string flows;
  const auto add = [&flows](const char* name) {
    flows += flows.empty() ? name : std::string(" ") + name;
  };
#ifdef CRTSCTS
  if ((found.c_cflag & CRTSCTS) != 0) add("CRTSCTS");
#endif
  if ((found.c_iflag & IXON) != 0) add("IXON");
  if ((found.c_iflag & IXOFF) != 0) add("IXOFF");
  return flows;
}

}  // namespace

const char* KindOfNonDevice(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a device";
}

// Which device a port name became, and why: a user who set the variable in
// the wrong shell sees it here.
void TraceDevicePath(const char* portName, const ResolvedPort& port) {
  switch (port.source) {
    case PortSource::Path:
      TraceLine("port %s is a path, opened as it is",
                QuotedBytes(portName).c_str());
      break;
    case PortSource::Variable:
      TracePortDevice(portName, port.path, "from " + port.variable);
      break;
    case PortSource::VariableEmpty:
      TracePortDevice(portName, port.path, port.variable + " is empty");
      break;
    case PortSource::VariableNotSet:
      TracePortDevice(portName, port.path, port.variable + " is not set");
      break;
  }
  // A stable name such as /dev/serial/by-id/... is a link to the device that
  // the adapter got this time.
  if (char* resolved = realpath(port.path.c_str(), nullptr)) {
    if (port.path != resolved) {
      TraceLine("%s leads to %s", port.path.c_str(), resolved);
    }
    std::free(resolved);
  }
}

void TraceOpenFailure(const std::string& path, int error) {
  TraceLine("open %s: failed: %s (errno %d)", path.c_str(), ErrorText(error),
            error);
  switch (error) {
    case ENOENT:
      TraceLine(
          "no such device: the adapter is not plugged in, or the name "
          "is wrong; ls -l /dev/serial/by-id/ lists the serial adapters "
          "present");
      break;
    case EACCES:
    case EPERM:
      TracePermissionAdvice(path);
      break;
    case ENXIO:
    case ENODEV:
    case EIO:
      TraceLine(
          "the device name exists but no port answers behind it: a port "
          "that the machine does not have, or an adapter that went away");
      break;
    default:
      break;
  }
  TraceNoPortNoReply();
}

void TraceFlowControlFoundOn(const termios& found) {
  TraceFlowControlFound(FlowControlNames(found));
}

void TraceLineNow(int descriptor) {
  termios now;
  if (tcgetattr(descriptor, &now) == 0)
    TraceLineNow(LineSettingsOfTermios(now));
}
