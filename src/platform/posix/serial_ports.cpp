#include "platform/serial_ports.h"

#include <libserialport.h>

#include <cstdio>

namespace {

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::vector<ListedPort> ListSerialPorts() {
  std::vector<ListedPort> listed;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return listed;
  for (sp_port** port = ports; *port != nullptr; ++port) {
    ListedPort entry;
    entry.path = TextOf(sp_get_port_name(*port));
    if (sp_get_port_transport(*port) == SP_TRANSPORT_USB) {
      int vendor = 0;
      int product = 0;
      if (sp_get_port_usb_vid_pid(*port, &vendor, &product) == SP_OK) {
        char id[16];
        std::snprintf(id, sizeof id, "%04x:%04x", vendor & 0xffff,
                      product & 0xffff);
        entry.usbVendorProduct = id;
      }
      entry.serial = TextOf(sp_get_port_usb_serial(*port));
      entry.manufacturer = TextOf(sp_get_port_usb_manufacturer(*port));
      entry.product = TextOf(sp_get_port_usb_product(*port));
    }
    listed.push_back(entry);
  }
  sp_free_port_list(ports);
  return listed;
}
