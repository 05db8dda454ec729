#pragma once
// What the commands that measure see of the meter and of the time: a meter
// that measures a channel on request, a clock the waits are paced by and a
// stop check. The real ones hold the port and follow the steady clock and
// the stop signals; a test's follow a script.

#include <cstdint>
#include <string>
#include <string_view>

#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/session_input.h"

enum class SampleStatus { Ok, NoReply, Unreadable, Disconnected };

// The word that rows and messages use: "ok", "no-reply", "unreadable",
// "disconnected".
std::string_view StatusWord(SampleStatus status);

struct ChannelMeasurement {
  SampleStatus status = SampleStatus::NoReply;
  double value = 0;  // only for Ok
};

class Meter {
 public:
  virtual ~Meter() = default;

  // Takes the port for the session, waiting a while for a driver run or
  // another session that holds it. Returns whether it is open.
  virtual bool Start() = 0;

  // Why a port that Start could not open is no use, as the rest of a
  // sentence after the port's name: "is held by phm210-lab, pid 1234".
  virtual std::string PortProblem() = 0;

  // One query of the meter's channel and its reply.
  virtual ChannelMeasurement Measure(std::int32_t meterChannel) = 0;

  // Whether the port is open and usable now.
  virtual bool Connected() = 0;

  // Gives the port up before the session's end (nothing when not held).
  virtual void End() = 0;
};

// The time as a session sees it: from any fixed origin, and a sleep until a
// moment of that time.
class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual Duration Now() = 0;
  virtual void SleepUntil(Duration due) = 0;
};

// What a command that measures is given: the meter, the clock, whether a
// stop was asked for, and the lines typed to it.
struct LabSession {
  Meter& meter;
  SessionClock& clock;
  bool (*stopRequested)();
  SessionInput& input;
};
