#pragma once
// Seam: what a diagnosis looks at on a serial port beyond opening it: the
// device node, the processes that have it open, the line as the device runs
// it, and the system it runs on.

#include <optional>
#include <string>
#include <vector>

#include "platform/serial_device.h"

// The device that a port name opens ("com2:" opens what COM2_DEVICE names
// on POSIX systems, \\.\COM2 on Windows).
std::string DevicePathOfPort(const std::string& portName);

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
// devices and is not built for Windows.

enum class LowLatency { On, Off, NotOffered };
LowLatency LowLatencyOf(const SerialDevice& device);

struct LineNow {
  LineSettings settings;
  bool flowControl = false;  // hardware or software flow control is on
};
std::optional<LineNow> LineNowOf(const SerialDevice& device);

// The system's name, the kernel's release and version, and the machine.
std::string SystemDescription();
