// doctor: goes through what stands between the user and a reading, from the
// port name to a pH query, and says for each step what is wrong and what to
// do about it. Files and FIFOs are looked at, never opened.

#include "lab/diagnosis/doctor_command.h"

#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/escaped_bytes.h"
#include "driver/ph_meter.h"
#include "lab/common/exit_status.h"
#include "lab/common/printed_output.h"
#include "lab/session/meter_session.h"
#include "platform/port_facts.h"

namespace {

void Check(bool ok, const std::string& name, const std::string& finding) {
  fmt::print("{:<8}{}: {}\n", ok ? "ok" : "problem", name, finding);
}

std::string Joined(const std::vector<std::string>& parts,
                   const std::string& between) {
  std::string text;
  for (const std::string& part : parts) {
    text += text.empty() ? part : between + part;
  }
  return text;
}

std::string PortNameFinding(const std::string& portName,
                            const ResolvedPort& port) {
  switch (port.source) {
    case PortSource::Path:
      return fmt::format("{} is a path, opened as it is",
                         QuotedBytes(portName));
    case PortSource::Variable:
      return fmt::format("{} opens {}, from {}", QuotedBytes(portName),
                         port.path, port.variable);
    case PortSource::VariableEmpty:
      return fmt::format("{} opens {}, the default ({} is empty)",
                         QuotedBytes(portName), port.path, port.variable);
    case PortSource::VariableNotSet:
      return fmt::format("{} opens {}, the default ({} is not set)",
                         QuotedBytes(portName), port.path, port.variable);
  }
  return {};
}

bool Competes(const std::string& name) {
  return name == "ModemManager" || name.find("getty") != std::string::npos ||
         name == "phm210" || name == "phm210-lab" || name == "gpsd" ||
         name == "brltty";
}

std::string HowToStop(const PortHolder& holder, const std::string& device) {
  if (holder.name == "ModemManager") {
    return "stop it (sudo systemctl stop ModemManager), or keep it off the "
           "adapter with a udev rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
  }
  if (holder.name.find("getty") != std::string::npos) {
    const std::string unit = device.substr(device.find_last_of('/') + 1);
    return fmt::format(
        "stop the login prompt on the port (sudo systemctl disable --now "
        "serial-getty@{}.service)",
        unit);
  }
  if (holder.name == "phm210" || holder.name == "phm210-lab") {
    return fmt::format("let that run end, or end it (kill {})", holder.pid);
  }
  return fmt::format("end it (kill {})", holder.pid);
}

std::string HolderText(const PortHolder& holder) {
  return fmt::format("{} (pid {})", holder.name, holder.pid);
}

constexpr const char* kSilentCauses =
    "the usual causes, in order: 1) the cable: the meter needs a null-modem "
    "(crossed) cable or adapter, a straight one joins send to send; 2) the "
    "meter is not in the mode that answers queries (set its interface to "
    "remote/RS-232 output); 3) the wrong port (phm210-lab ports lists them); "
    "4) the baud rate: the meter must be set to 9600";

// Says what the reply holds; true when it reads as a pH.
bool CheckReply(const RawExchange& exchange) {
  if (!exchange.sent) {
    Check(false, "pH query",
          "the query could not be sent: the device took "
          "no bytes (an adapter that went away?)");
    return false;
  }
  const std::string sent = QuotedBytes(ChannelQuery(kChannelPh));
  if (!exchange.firstByteMs) {
    Check(false, "pH query",
          fmt::format("sent {}, no reply in {} ms; {}", sent,
                      exchange.firstByteLimitMs, kSilentCauses));
    return false;
  }
  const std::string timing =
      exchange.lineEndMs
          ? fmt::format("first byte after {} ms, CR after {} ms",
                        *exchange.firstByteMs, *exchange.lineEndMs)
          : fmt::format("first byte after {} ms, no CR within {} ms more",
                        *exchange.firstByteMs, exchange.lineEndLimitMs);
  const std::string received = QuotedBytes(exchange.reply);
  if (!exchange.lineEndMs) {
    Check(false, "pH query",
          fmt::format("sent {}, reply {} ({}): the line never ended; check "
                      "the baud rate and the frame (9600 8N1) on the meter",
                      sent, received, timing));
    return false;
  }
  const std::string line = exchange.reply.substr(0, exchange.reply.find('\r'));
  const ReadingText cut = CutReadingText(line, kChannelPh);
  if (!exchange.reading) {
    Check(false, "pH query",
          fmt::format("sent {}, reply {} ({}); the cut text {} is no number: "
                      "the reply does not have the layout of a pH reading "
                      "(another meter, another mode, or noise from a wrong "
                      "baud rate)",
                      sent, received, timing, QuotedBytes(cut.text)));
    return false;
  }
  Check(
      true, "pH query",
      fmt::format("sent {}, reply {} ({}); the cut text {} reads as {}", sent,
                  received, timing, QuotedBytes(cut.text), *exchange.reading));
  return true;
}

}  // namespace

int RunDoctor(const DoctorRequest& request) {
  const ResolvedPort port = DevicePathForPortName(
      request.port,
      [](const char* name) -> const char* { return std::getenv(name); });
  const DeviceNode node = LookAtDeviceNode(port.path);
  std::string nameFinding = PortNameFinding(request.port, port);
  if (!node.leadsTo.empty()) nameFinding += ", which leads to " + node.leadsTo;
  Check(true, "port name", nameFinding);

  std::string notTried;  // why the checks that need the port were not made
  if (!node.exists) {
    Check(false, "device",
          fmt::format("{} does not exist ({}); plug the adapter in or correct "
                      "the name: ls -l /dev/serial/by-id/ lists the serial "
                      "adapters present",
                      port.path, node.missingWhy));
    notTried = "there is no device";
  } else if (node.notADevice != nullptr) {
    Check(false, "device",
          fmt::format("{} is {}: not a serial device; give the path of the "
                      "meter's port (/dev/ttyUSB0, /dev/serial/by-id/...)",
                      port.path, node.notADevice));
    notTried = "not a serial device";
  } else {
    Check(true, "device",
          fmt::format("{} is a character device ({}:{}, mode {})", port.path,
                      node.owner, node.group, node.mode));
  }

  if (!notTried.empty()) {
    Check(false, "permission", "not tried: " + notTried);
  } else if (node.mayOpen) {
    Check(true, "permission", "this user may read and write the device");
  } else {
    Check(false, "permission",
          "this user may not open the device; " +
              Joined(PermissionAdvice(port.path), "; ") +
              " (or a udev rule that gives the device to this user's group)");
    notTried = "no permission";
  }

  std::vector<PortHolder> others;
  if (!notTried.empty()) {
    Check(false, "other programs", "not tried: " + notTried);
  } else {
    std::vector<std::string> problems, harmless;
    for (const PortHolder& holder : PortHolders(port.path)) {
      if (holder.locks || Competes(holder.name)) {
        problems.push_back(HolderText(holder) +
                           " holds it: " + HowToStop(holder, port.path));
      } else {
        harmless.push_back(HolderText(holder));
      }
      others.push_back(holder);
    }
    if (!problems.empty()) {
      Check(false, "other programs", Joined(problems, "; "));
      notTried = "another program holds the port";
    } else if (!harmless.empty()) {
      Check(true, "other programs",
            "no program holds it; also open in " + Joined(harmless, ", "));
    } else {
      Check(true, "other programs", "no other program has it open");
    }
  }

  // The port is opened as a session opens it: what the meter answers here
  // is what a measuring command gets.
  HeldPortMeter meter(request.port);
  bool open = false;
  if (notTried.empty()) {
    open = meter.StartOnce();
    if (!open) {
      // A program that took the port for its exclusive use is open, not
      // locked: it is the likely one.
      std::vector<std::string> names;
      for (const PortHolder& holder : others) {
        names.push_back(HolderText(holder));
      }
      notTried = "the port did not open";
      if (!names.empty()) {
        notTried += "; it is open in " + Joined(names, ", ") +
                    ", which may use it alone: end that";
      }
      notTried += " (PHM210_TRACE=1 COM2_DEVICE=" + port.path +
                  " phm210 ead 0 tells why)";
    }
  }
  std::optional<LineNow> line;
  if (!notTried.empty()) {
    Check(false, "line settings", "not tried: " + notTried);
    Check(false, "low latency", "not tried: " + notTried);
    Check(false, "pH query", "not tried: " + notTried);
  } else {
    const LineSettings asked = meter.AskedLine();
    line = meter.Line();
    const bool asAsked = line && line->settings.baudRate == asked.baudRate &&
                         line->settings.parity == asked.parity &&
                         line->settings.dataBits == asked.dataBits &&
                         line->settings.stopBits == asked.stopBits &&
                         !line->flowControl;
    Check(asAsked, "line settings",
          asAsked ? "9600 8N1, no flow control"
                  : "the device did not take 9600 8N1 without flow control: "
                    "a port or adapter driver that cannot run the meter's "
                    "line");
    switch (meter.LowLatencyNow()) {
      case LowLatency::On:
        Check(true, "low latency", "on");
        break;
      case LowLatency::Off:
        Check(false, "low latency",
              "off, and the device refused it: replies may come up to 16 ms "
              "late (setserial " +
                  port.path + " low_latency, as root)");
        break;
      case LowLatency::NotOffered:
        Check(true, "low latency", "not offered by this device; nothing to do");
        break;
    }
  }
  RawExchange exchange;
  bool answered = false;
  if (open) {
    exchange = meter.ExchangeRaw(kChannelPh);
    answered = CheckReply(exchange);
    meter.End();
  }

  if (request.report) {
    fmt::print("\n--- report for a bug report ---\n");
    fmt::print("versions: phm210-lab {}, phm210 {}\n", PHM210_VERSION,
               PHM210_VERSION);
    fmt::print("system: {}\n", SystemDescription());
    fmt::print("port: {}\n", PortNameFinding(request.port, port));
    if (node.exists) {
      fmt::print(
          "device: {}{}, {}, owner {}, group {}, mode {}, {}\n", port.path,
          node.leadsTo.empty() ? "" : " -> " + node.leadsTo,
          node.notADevice != nullptr ? node.notADevice : "a character device",
          node.owner, node.group, node.mode,
          node.mayOpen ? "this user may open it" : "this user may not open it");
    } else {
      fmt::print("device: {} does not exist ({})\n", port.path,
                 node.missingWhy);
    }
    std::vector<std::string> holders;
    for (const PortHolder& holder : others) {
      holders.push_back(HolderText(holder) + (holder.locks ? " locking" : ""));
    }
    fmt::print("open in: {}\n",
               holders.empty() ? "no other process" : Joined(holders, ", "));
    if (exchange.sent) {
      fmt::print("sent: {}\n", QuotedBytes(ChannelQuery(kChannelPh)));
      fmt::print("received: {}", QuotedBytes(exchange.reply));
      if (exchange.firstByteMs) {
        fmt::print(", first byte after {} ms", *exchange.firstByteMs);
      }
      if (exchange.lineEndMs) {
        fmt::print(", CR after {} ms", *exchange.lineEndMs);
      }
      fmt::print("\n");
    } else {
      fmt::print("exchange: none\n");
    }
    fmt::print("--- end of report ---\n");
  }
  return StatusAfterPrinting(answered ? kExitDone : kExitNoReading,
                             "the diagnosis");
}
