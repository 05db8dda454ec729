#include "platform/port_facts.h"

#include <windows.h>

#include <string_view>

#include "platform/win32/port_name.h"
#include "platform/win32/serial_diagnostics.h"

namespace {

// "COM2" for "com2:", "COM2" and "\\.\COM2": the name that the system's
// device map knows.
std::string DosDeviceName(const std::string& path) {
  const std::string device = DeviceNameForPortName(path);
  constexpr std::string_view kPrefix = "\\\\.\\";
  if (device.compare(0, kPrefix.size(), kPrefix) == 0) {
    return device.substr(kPrefix.size());
  }
  return device;
}

// The kernel's device behind a DOS device name ("\Device\Serial1"); empty
// when there is none.
std::string KernelDeviceOf(const std::string& path, DWORD& error) {
  char target[1024];
  const DWORD length =
      QueryDosDeviceA(DosDeviceName(path).c_str(), target, sizeof target);
  if (length == 0) {
    error = GetLastError();
    return {};
  }
  return target;
}

}  // namespace

std::string DevicePathOfPort(const std::string& portName) {
  return DeviceNameForPortName(portName);
}

// A name is the DOS device it names: no variable is looked at.
ResolvedPort DevicePathForPortName(std::string_view portName,
                                   EnvironmentLookup /*lookup*/) {
  return {DeviceNameForPortName(portName), PortSource::Path, {}};
}

// Windows gives a serial port to whoever opens it first: there is no
// permission of the device to advise on.
std::vector<std::string> PermissionAdvice(const std::string& /*path*/) {
  return {};
}

// Windows has no device nodes with owners and modes: a port's name exists
// when the system's device map has it, and ports are open to every user.
DeviceNode LookAtDeviceNode(const std::string& path) {
  DeviceNode node;
  DWORD error = 0;
  const std::string kernelDevice = KernelDeviceOf(path, error);
  if (kernelDevice.empty()) {
    node.missingWhy = ErrorText(error);
    return node;
  }
  node.exists = true;
  node.leadsTo = kernelDevice;
  node.mayOpen = true;
  return node;
}

// Windows does not tell which process has a port open; a trial opening, as
// the driver's own, tells whether one does. The port is given back at once.
std::vector<PortHolder> PortHolders(const std::string& path) {
  const std::string device = DeviceNameForPortName(path);
  const HANDLE handle =
      CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return {};
  }
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
    return {};
  }
  return {{0, "another program", true}};
}

// Windows has no stable links to its ports.
StableNames StableNamesOf(const std::string&) { return {}; }

// The kernel device that the port driver made ("\Device\Serial1",
// "\Device\VCP0" for an FTDI adapter), which names the kind of driver.
std::string DeviceDriverOf(const std::string& path) {
  DWORD error = 0;
  return KernelDeviceOf(path, error);
}

// The diagnosis that looks at the line is Linux's; a Windows session that
// asks is told that there is nothing to look at.
LowLatency LowLatencyOf(const SerialDevice& /*device*/) {
  return LowLatency::NotOffered;
}

std::optional<LineNow> LineNowOf(const SerialDevice& /*device*/) {
  return std::nullopt;
}
