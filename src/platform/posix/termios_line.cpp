#include <algorithm>
#include <iterator>

#include "platform/posix/serial_posix.h"

namespace {

struct SpeedConstant {
  std::uint32_t bitsPerSecond;
  speed_t constant;
};

constexpr SpeedConstant kSpeeds[] = {
    {50, B50},         {75, B75},       {110, B110},     {134, B134},
    {150, B150},       {200, B200},     {300, B300},     {600, B600},
    {1200, B1200},     {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

Parity ParityOf(tcflag_t flags) {
  if ((flags & PARENB) == 0) return Parity::None;
#ifdef CMSPAR
  if ((flags & CMSPAR) != 0) {
    return (flags & PARODD) ? Parity::Mark : Parity::Space;
  }
#endif
  return (flags & PARODD) ? Parity::Odd : Parity::Even;
}

}  // namespace

LineSettings LineSettingsOfTermios(const termios& now) {
  const speed_t speed = cfgetospeed(&now);
  const auto* found = std::find_if(
      std::begin(kSpeeds), std::end(kSpeeds),
      [&](const SpeedConstant& known) { return known.constant == speed; });
  const tcflag_t size = now.c_cflag & CSIZE;
  const int dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  LineSettings settings;
  settings.baudRate = found != std::end(kSpeeds) ? found->bitsPerSecond : 0u;
  settings.dataBits = static_cast<std::uint8_t>(dataBits);
  settings.parity = ParityOf(now.c_cflag);
  settings.stopBits = (now.c_cflag & CSTOPB) == 0 ? StopBits::One
                      : dataBits == 5             ? StopBits::OneAndHalf
                                                  : StopBits::Two;
  return settings;
}

void MakeLineRaw(termios& settings) {
  // Every flag that could change a byte, hold one back or stop the line is
  // cleared, whatever another program left: hardware flow control on a meter
  // that does not drive CTS would keep the query from ever being sent.
  settings.c_iflag = 0;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  const tcflag_t kept = CSIZE | PARENB | PARODD | CSTOPB | HUPCL
#ifdef CMSPAR
                        | CMSPAR
#endif
#ifdef CBAUD
                        | CBAUD
#endif
#ifdef CBAUDEX
                        | CBAUDEX
#endif
#ifdef CIBAUD
                        | CIBAUD
#endif
      ;
  settings.c_cflag = (settings.c_cflag & kept) | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

bool ApplyLineSettingsToTermios(termios& settings, const LineSettings& line) {
  termios changed = settings;
  if (line.baudRate) {
    const auto* found =
        std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                     [&](const SpeedConstant& speed) {
                       return speed.bitsPerSecond == *line.baudRate;
                     });
    if (found == std::end(kSpeeds)) return false;
    cfsetispeed(&changed, found->constant);
    cfsetospeed(&changed, found->constant);
  }
  if (line.parity) {
    changed.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#ifdef CMSPAR
    changed.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    switch (*line.parity) {
      case Parity::None:
        break;
      case Parity::Even:
        changed.c_cflag |= PARENB;
        break;
      case Parity::Odd:
        changed.c_cflag |= PARENB | PARODD;
        break;
      case Parity::Mark:
      case Parity::Space:
#ifdef CMSPAR
        // With stick parity, PARODD selects a parity bit that is always 1.
        changed.c_cflag |= PARENB | CMSPAR;
        if (*line.parity == Parity::Mark) changed.c_cflag |= PARODD;
        break;
#else
        return false;
#endif
    }
  }
  if (line.dataBits) {
    tcflag_t size = 0;
    switch (*line.dataBits) {
      case 5:
        size = CS5;
        break;
      case 6:
        size = CS6;
        break;
      case 7:
        size = CS7;
        break;
      case 8:
        size = CS8;
        break;
      default:
        return false;
    }
    changed.c_cflag = (changed.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | size;
  }
  if (line.stopBits) {
    // A UART sends 1.5 stop bits for "two" when characters have 5 data bits,
    // so 1.5 exists only there and 2 only with longer characters.
    const bool fiveDataBits = (changed.c_cflag & CSIZE) == CS5;
    switch (*line.stopBits) {
      case StopBits::One:
        changed.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        break;
      case StopBits::OneAndHalf:
        if (!fiveDataBits) return false;
        changed.c_cflag |= CSTOPB;
        break;
      case StopBits::Two:
        if (fiveDataBits) return false;
        changed.c_cflag |= CSTOPB;
        break;
    }
  }
  settings = changed;
  return true;
}
