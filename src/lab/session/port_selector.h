#pragma once
// --port usb:VID:PID[:SERIAL]: a USB adapter picked by what it says about
// itself, so that the command line stays right when the adapter moves from
// ttyUSB0 to ttyUSB1.

#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_ports.h"

bool IsUsbSelector(std::string_view port);

struct SelectedPort {
  bool found = false;
  std::string path;     // when found
  std::string problem;  // otherwise: one line, with the candidates
};

// The one listed port that the selector names. No match, several matches
// and a selector that cannot be read are problems.
SelectedPort SelectUsbPort(std::string_view selector,
                           const std::vector<ListedPort>& listed);
