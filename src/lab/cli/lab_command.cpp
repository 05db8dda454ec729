#include "lab/cli/lab_command.h"

#include "lab/session/port_selector.h"
#ifdef PHM210_LAB_PORTS
#include "platform/serial_ports.h"
#endif

void ResolvePortSelector(std::string& port) {
  if (!IsUsbSelector(port)) return;
#ifdef PHM210_LAB_PORTS
  const SelectedPort selected = SelectUsbPort(port, ListSerialPorts());
  if (!selected.found) throw UsageError{selected.problem};
  port = selected.path;
#else
  throw UsageError{"--port " + port +
                   ": this build has no port listing (libserialport)"};
#endif
}

void CheckPort(const std::string& port) {
  // The serial link holds a port name of at most 255 bytes.
  if (port.empty() || port.size() > 255) {
    throw UsageError{"--port: a device path of 1 to 255 bytes is needed"};
  }
}
