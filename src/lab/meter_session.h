#pragma once
// The port held for a whole session: opened once, one query and reply per
// measurement, and opened again by the same name after the device went away.

#include <cstdint>
#include <string>
#include <string_view>

enum class SampleStatus { Ok, NoReply, Unreadable, Disconnected };

// The word that rows and messages use: "ok", "no-reply", "unreadable",
// "disconnected".
std::string_view StatusWord(SampleStatus status);

struct ChannelMeasurement {
  SampleStatus status = SampleStatus::NoReply;
  double value = 0;  // only for Ok
};

// Stores the port name and the meter's line settings and opens the port,
// waiting a while for a driver run or another session that holds it.
// Returns whether the port is open.
bool StartMeterSession(std::string_view portName);

// One query and its reply on the held port. A port that went away is opened
// again first; Disconnected when that fails or the device goes during the
// exchange. A reply that holds no reading, or one beyond the double range, is
// Unreadable.
ChannelMeasurement MeasureChannel(std::int32_t meterChannel);

// Why a port that StartMeterSession could not open is no use, as the rest
// of a sentence after the port's name: "is held by phm210-lab, pid 1234",
// "is a regular file, not a serial port", "cannot be opened: No such file
// or directory".
std::string MeterPortProblem(std::string_view portName);

// Whether the port is open and usable now.
bool MeterConnected();

void EndMeterSession();
