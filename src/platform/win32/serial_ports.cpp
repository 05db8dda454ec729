#include "platform/serial_ports.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace {

// "COM10" sorts after "COM9": by the number after the letters, then by name.
unsigned long PortNumber(const std::string& name) {
  const std::size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos) return 0;
  return std::strtoul(name.c_str() + digits, nullptr, 10);
}

}  // namespace

// Windows lists every serial port that a driver has made in the registry's
// map HARDWARE\DEVICEMAP\SERIALCOMM: the driver's device ("\Device\Serial0")
// to the port's name ("COM1"). USB adapters appear there as well, but
// without what they say about themselves.
std::vector<ListedPort> ListSerialPorts() {
  std::vector<ListedPort> listed;
  HKEY map = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                    KEY_QUERY_VALUE, &map) != ERROR_SUCCESS) {
    return listed;
  }
  for (DWORD index = 0;; ++index) {
    char device[256];
    DWORD deviceLength = sizeof device;
    BYTE name[256];
    DWORD nameLength = sizeof name - 1;
    DWORD type = 0;
    const LONG result = RegEnumValueA(map, index, device, &deviceLength,
                                      nullptr, &type, name, &nameLength);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    // A registry string need not end in a zero.
    name[nameLength] = 0;
    const std::string portName(reinterpret_cast<const char*>(name));
    if (!portName.empty()) listed.push_back({portName, "", "", "", ""});
  }
  RegCloseKey(map);
  std::sort(listed.begin(), listed.end(),
            [](const ListedPort& a, const ListedPort& b) {
              const unsigned long numberA = PortNumber(a.path);
              const unsigned long numberB = PortNumber(b.path);
              return numberA != numberB ? numberA < numberB : a.path < b.path;
            });
  return listed;
}
