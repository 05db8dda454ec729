#pragma once
// ports: the serial ports of the machine with what a user needs to pick the
// meter's: stable names, driver, USB descriptors, access and busy.

#include <string>
#include <vector>

#include "platform/serial_ports.h"

struct PortHolderRow {
  int pid = 0;
  std::string name;
};

struct PortRow {
  ListedPort listed;
  std::vector<std::string> byId, byPath;
  std::string driver;
  bool mayOpen = false;
  std::string groupThatMay;  // when this user may not: the group that may
  std::vector<PortHolderRow> holders;  // busy when not empty
};

// The listed ports without pseudo-terminals, each looked at with the
// project's own checks.
std::vector<PortRow> PortRowsOf(const std::vector<ListedPort>& listed);

std::string PortsText(const std::vector<PortRow>& rows);
std::string PortsJson(const std::vector<PortRow>& rows);

struct PortsRequest {
  bool json = false;
};

// Lists the ports that `lister` gives (the system's enumeration, or a test's).
int RunPorts(const PortsRequest& request, std::vector<ListedPort> (*lister)());
