#pragma once
// The exit status of every phm210-lab command, as its help and manual state
// them: a calling script tells the outcomes apart by these alone.

inline constexpr int kExitDone = 0;          // done
inline constexpr int kExitNoReading = 1;     // no usable reading
inline constexpr int kExitUsage = 2;         // wrong usage, refused at once
inline constexpr int kExitNotStable = 3;     // not stable in time
inline constexpr int kExitOutputFailed = 4;  // output could not be written
// The session ended with samples the broker never took (kept in the spool
// for the next session, or lost without one).
inline constexpr int kExitNotPublished = 5;

// The help's words for the table above.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done, 1 no usable reading, 2 wrong usage, 3 not stable in\n"
    "time, 4 output could not be written, 5 samples not published.";
