#include "lab/diagnosis/ports_command.h"

#include <fmt/core.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "lab/common/exit_status.h"
#include "lab/common/printed_output.h"
#include "lab/diagnosis/ports_command.h"
#include "platform/port_facts.h"

namespace {

// A pseudo-terminal carries no meter: it is another program's end of a
// line, such as a terminal window's.
bool IsPseudoTerminal(const std::string& path) {
  return path.starts_with("/dev/pts/") || path == "/dev/ptmx" ||
         path.starts_with("/dev/pty") || path.starts_with("/dev/ttyp");
}

std::string AccessText(const PortRow& row) {
  if (row.mayOpen) return "this user may open it";
  if (row.groupThatMay.empty()) return "this user may not open it";
  return "this user may not open it; group " + row.groupThatMay + " may";
}

std::string BusyText(const PortRow& row) {
  if (row.holders.empty()) return "no";
  std::string text = "yes:";
  for (const PortHolderRow& holder : row.holders) {
    text += holder.pid != 0
                ? fmt::format(" {} (pid {})", holder.name, holder.pid)
                : " " + holder.name;
  }
  return text;
}

}  // namespace

std::vector<PortRow> PortRowsOf(const std::vector<ListedPort>& listed) {
  std::vector<PortRow> rows;
  for (const ListedPort& port : listed) {
    if (IsPseudoTerminal(port.path)) continue;
    PortRow row;
    row.listed = port;
    const StableNames names = StableNamesOf(port.path);
    row.byId = names.byId;
    row.byPath = names.byPath;
    row.driver = DeviceDriverOf(port.path);
    const DeviceNode node = LookAtDeviceNode(port.path);
    row.mayOpen = node.mayOpen;
    if (!node.mayOpen && node.groupMayOpen) row.groupThatMay = node.group;
    for (const PortHolder& holder : PortHolders(port.path)) {
      row.holders.push_back({holder.pid, holder.name});
    }
    rows.push_back(row);
  }
  return rows;
}

std::string PortsText(const std::vector<PortRow>& rows) {
  if (rows.empty()) return "no serial ports found\n";
  std::string text;
  const auto field = [&text](const char* name, const std::string& value) {
    if (!value.empty()) text += fmt::format("  {:<14}{}\n", name, value);
  };
  for (const PortRow& row : rows) {
    text += row.listed.path + "\n";
    for (const std::string& name : row.byId) field("by-id:", name);
    for (const std::string& name : row.byPath) field("by-path:", name);
    field("driver:", row.driver);
    field("usb:", row.listed.usbVendorProduct);
    field("serial:", row.listed.serial);
    field("manufacturer:", row.listed.manufacturer);
    field("product:", row.listed.product);
    field("access:", AccessText(row));
    field("busy:", BusyText(row));
  }
  return text;
}

std::string PortsJson(const std::vector<PortRow>& rows) {
  nlohmann::json ports = nlohmann::json::array();
  const auto textOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
  };
  for (const PortRow& row : rows) {
    nlohmann::json holders = nlohmann::json::array();
    for (const PortHolderRow& holder : row.holders) {
      holders.push_back(
          {{"pid", holder.pid != 0 ? nlohmann::json(holder.pid) : nullptr},
           {"name", holder.name}});
    }
    ports.push_back({
        {"path", row.listed.path},
        {"by_id", row.byId},
        {"by_path", row.byPath},
        {"driver", textOrNull(row.driver)},
        {"usb_vid_pid", textOrNull(row.listed.usbVendorProduct)},
        {"serial", textOrNull(row.listed.serial)},
        {"manufacturer", textOrNull(row.listed.manufacturer)},
        {"product", textOrNull(row.listed.product)},
        {"may_open", row.mayOpen},
        {"group_that_may_open", textOrNull(row.groupThatMay)},
        {"busy", !row.holders.empty()},
        {"holders", holders},
    });
  }
  return ports.dump(2) + "\n";
}

int RunPorts(const PortsRequest& request, PortLister lister) {
  const std::vector<PortRow> rows = PortRowsOf(lister());
  const std::string text = request.json ? PortsJson(rows) : PortsText(rows);
  std::fputs(text.c_str(), stdout);
  return StatusAfterPrinting(kExitDone, "the list of ports");
}
