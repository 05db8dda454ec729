#pragma once
// Seam: what a diagnosis looks at on a serial port beyond opening it: the
// device node, the processes that have it open, the line as the device runs
// it, and the system it runs on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_device.h"

// The device that a port name opens ("com2:" opens what COM2_DEVICE names
// on POSIX systems, \\.\COM2 on Windows).
std::string DevicePathOfPort(const std::string& portName);

// Looks up one environment variable; nullptr when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// Where a port name leads, and why: the device path, and the environment
// variable that was looked at for it.
enum class PortSource {
  Path,            // not a port name: the name is the path
  Variable,        // COMn_DEVICE named the device
  VariableEmpty,   // COMn_DEVICE set but empty: the default device
  VariableNotSet,  // COMn_DEVICE not set: the default device
};

struct ResolvedPort {
  std::string path;
  PortSource source = PortSource::Path;
  std::string variable;  // COMn_DEVICE for a port name; empty for a path
};

// On POSIX systems "comN" with an optional ":" (any case, N from 1 to 999
// written without a leading zero) opens the device named by the environment
// variable COMN_DEVICE when that is set and not empty, otherwise
// /dev/ttyS(N-1), and any other name is a path opened as it is. On Windows a
// name is the DOS device it names, with no variable looked at.
ResolvedPort DevicePathForPortName(std::string_view portName,
                                   EnvironmentLookup lookup);

// Who may open the device that refused this user, and the usual remedy: one
// line of text each (none where the system has no such permissions).
std::vector<std::string> PermissionAdvice(const std::string& path);

struct DeviceNode {
  bool exists = false;
  std::string missingWhy;  // why it cannot be looked at, when it does not exist
  const char* notADevice = nullptr;  // "a regular file", ...; nullptr: a device
  std::string leadsTo;               // where a link leads; empty: no link
  bool mayOpen = false;              // this user may read and write it
  std::string owner, group, mode;    // "root", "dialout", "0660"
  bool groupMayOpen = false;         // the group may read and write it
};

DeviceNode LookAtDeviceNode(const std::string& path);

// Another process that has the device open; `locks` when it holds the lock
// that keeps every other run out.
struct PortHolder {
  int pid = 0;       // 0: the system does not tell which process (Windows)
  std::string name;  // the process's command name
  bool locks = false;
};

// Every other process that has the device open, as /proc shows them (a
// process of another user only when this one may look at it).
std::vector<PortHolder> PortHolders(const std::string& path);

// The links under /dev/serial/by-id and /dev/serial/by-path that lead to
// the device, each list sorted.
struct StableNames {
  std::vector<std::string> byId, byPath;
};
StableNames StableNamesOf(const std::string& path);

// The name of the kernel driver behind a tty device ("ftdi_sio", "serial8250");
// empty when the system does not tell.
std::string DeviceDriverOf(const std::string& path);

// The rest serves the diagnosis (phm210-lab doctor), which looks at Linux's
// devices and is not built for Windows (where the line is not looked at:
// no low latency offered, no line known).

enum class LowLatency { On, Off, NotOffered };
LowLatency LowLatencyOf(const SerialDevice& device);

struct LineNow {
  LineSettings settings;
  bool flowControl = false;  // hardware or software flow control is on
};
std::optional<LineNow> LineNowOf(const SerialDevice& device);

// The system's name, the kernel's release and version, and the machine.
std::string SystemDescription();
