#pragma once
// Seam: the serial ports of the machine, as the system's port enumeration
// lists them, with what a USB adapter says about itself. Tests put a list of
// their own in its place.

#include <string>
#include <vector>

struct ListedPort {
  std::string path;              // /dev/ttyUSB0
  std::string usbVendorProduct;  // "0403:6001"; empty: no USB device
  std::string serial, manufacturer, product;  // empty when not told
};

using PortLister = std::vector<ListedPort> (*)();

std::vector<ListedPort> ListSerialPorts();
