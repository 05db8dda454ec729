// --port usb:VID:PID[:SERIAL] over a list of its own: one match gives its
// path; none, several or a selector that cannot be read give one line that
// names the candidates.

#include "lab/session/port_selector.h"

#include <gtest/gtest.h>

namespace {

const std::vector<ListedPort> kListed = {
    {"/dev/ttyS0", "", "", "", ""},
    {"/dev/ttyUSB0", "0403:6001", "A1", "FTDI", "FT232R USB UART"},
    {"/dev/ttyUSB1", "0403:6001", "B2", "FTDI", "FT232R USB UART"},
    {"/dev/ttyACM0", "2341:0043", "", "Arduino", "Uno"},
};

TEST(UsbSelector, OneMatchGivesItsPath) {
  const struct {
    const char* selector;
    const char* path;
  } cases[] = {
      {"usb:0403:6001:B2", "/dev/ttyUSB1"},
      {"usb:0403:6001:A1", "/dev/ttyUSB0"},
      {"usb:2341:0043", "/dev/ttyACM0"},
      {"usb:ABCD:00ef", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_TRUE(IsUsbSelector(c.selector));
    const SelectedPort selected = SelectUsbPort(
        c.selector, c.path != nullptr
                        ? kListed
                        : std::vector<ListedPort>{
                              {"/dev/ttyUSB3", "abcd:00ef", "", "", ""}});
    ASSERT_TRUE(selected.found) << selected.problem;
    EXPECT_EQ(selected.path, c.path != nullptr ? c.path : "/dev/ttyUSB3");
  }
  EXPECT_FALSE(IsUsbSelector("/dev/ttyUSB0"));
  EXPECT_FALSE(IsUsbSelector("com2:"));
}

TEST(UsbSelector, NoneSeveralOrUnreadableNamesTheCandidates) {
  const std::string all =
      "/dev/ttyUSB0 (0403:6001 serial A1), /dev/ttyUSB1 (0403:6001 serial "
      "B2), /dev/ttyACM0 (2341:0043)";
  const struct {
    const char* selector;
    std::vector<ListedPort> listed;
    std::string problem;
  } cases[] = {
      {"usb:0403:6001", kListed,
       "--port usb:0403:6001: 2 USB serial ports match, add the serial "
       "number to pick one: /dev/ttyUSB0 (0403:6001 serial A1), /dev/ttyUSB1 "
       "(0403:6001 serial B2)"},
      {"usb:0403:6001:C3", kListed,
       "--port usb:0403:6001:C3: no USB serial port matches; the USB serial "
       "ports: " +
           all},
      {"usb:1a86:7523", kListed,
       "--port usb:1a86:7523: no USB serial port matches; the USB serial "
       "ports: " +
           all},
      {"usb:1a86:7523",
       {{"/dev/ttyS0", "", "", "", ""}},
       "--port usb:1a86:7523: no USB serial port matches; there is no USB "
       "serial port"},
      {"usb:403:6001", kListed,
       "--port usb:403:6001: write usb:VID:PID or usb:VID:PID:SERIAL, with 4 "
       "hexadecimal digits each for VID and PID"},
      {"usb:0403", kListed,
       "--port usb:0403: write usb:VID:PID or usb:VID:PID:SERIAL, with 4 "
       "hexadecimal digits each for VID and PID"},
      {"usb:0403:6001:", kListed,
       "--port usb:0403:6001:: write usb:VID:PID or usb:VID:PID:SERIAL, with "
       "4 hexadecimal digits each for VID and PID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    const SelectedPort selected = SelectUsbPort(c.selector, c.listed);
    EXPECT_FALSE(selected.found);
    EXPECT_EQ(selected.problem, c.problem);
  }
}

}  // namespace
