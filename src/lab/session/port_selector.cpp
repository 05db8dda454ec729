#include "lab/session/port_selector.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsHexId(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lowered;
}

std::string CandidateText(const ListedPort& port) {
  std::string text = port.path + " (" + port.usbVendorProduct;
  if (!port.serial.empty()) text += " serial " + port.serial;
  return text + ")";
}

}  // namespace

bool IsUsbSelector(std::string_view port) { return port.starts_with("usb:"); }

SelectedPort SelectUsbPort(std::string_view selector,
                           const std::vector<ListedPort>& listed) {
  const std::string quoted = "--port " + std::string(selector);
  std::string_view rest = selector.substr(4);
  const std::size_t colon = rest.find(':');
  const std::string_view vendor = rest.substr(0, colon);
  std::string_view product, serial;
  bool serialGiven = false;
  if (colon != std::string_view::npos) {
    rest = rest.substr(colon + 1);
    const std::size_t next = rest.find(':');
    product = rest.substr(0, next);
    if (next != std::string_view::npos) {
      serial = rest.substr(next + 1);
      serialGiven = true;
    }
  }
  if (!IsHexId(vendor) || !IsHexId(product) ||
      (serialGiven && serial.empty())) {
    return {false,
            {},
            quoted +
                ": write usb:VID:PID or usb:VID:PID:SERIAL, with 4 "
                "hexadecimal digits each for VID and PID"};
  }
  const std::string wanted = Lowered(vendor) + ":" + Lowered(product);
  std::vector<const ListedPort*> matches;
  std::string candidates;
  for (const ListedPort& port : listed) {
    if (port.usbVendorProduct.empty()) continue;
    candidates += (candidates.empty() ? "" : ", ") + CandidateText(port);
    if (Lowered(port.usbVendorProduct) == wanted &&
        (!serialGiven || port.serial == serial)) {
      matches.push_back(&port);
    }
  }
  if (matches.size() == 1) return {true, matches.front()->path, {}};
  if (matches.empty()) {
    return {false,
            {},
            quoted + ": no USB serial port matches; " +
                (candidates.empty() ? "there is no USB serial port"
                                    : "the USB serial ports: " + candidates)};
  }
  std::string several;
  for (const ListedPort* port : matches) {
    several += (several.empty() ? "" : ", ") + CandidateText(*port);
  }
  return {false,
          {},
          quoted + ": " + std::to_string(matches.size()) +
              " USB serial ports match, add the serial number to pick one: " +
              several};
}
