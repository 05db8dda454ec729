#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> stopSignalled{false};

// Windows calls this on a thread of its own. Ctrl-C and Ctrl-Break only ask;
// for a closed console window, a logoff or a shutdown the process ends as
// soon as this returns, so it gives the session a few seconds to finish its
// row and report (the session ends the process first when it is done).
BOOL WINAPI NoteStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stopSignalled = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopSignalled = true;
      Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// A reader gone from a pipe already fails the write on Windows (there is no
// signal for it), so only the console's stop events need catching.
void CatchStopSignals() { SetConsoleCtrlHandler(NoteStop, TRUE); }

bool StopSignalled() { return stopSignalled; }
