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
      // A second one while the first is being handled: the default handler
      // ends the process now.
      if (stopSignalled.exchange(true)) return FALSE;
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

// How often a wait on input looks for a stop: a console or a pipe has no
// handle that a stop could wake.
constexpr DWORD kStopCheckMs = 50;

// Waits until the input has something to read: true, or false at a stop.
// A console is signalled by any event (a key, the mouse), so a read after
// it may still wait for the line's end; a pipe is looked into; anything
// else (a file) is read at once.
bool AwaitInput(HANDLE input) {
  const DWORD type = GetFileType(input);
  DWORD mode = 0;
  const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(input, &mode);
  for (;;) {
    if (stopSignalled) return false;
    if (console) {
      if (WaitForSingleObject(input, kStopCheckMs) != WAIT_TIMEOUT) return true;
    } else if (type == FILE_TYPE_PIPE) {
      DWORD available = 0;
      // A failure is the pipe's end, which the read reports.
      if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) ||
          available > 0) {
        return true;
      }
      Sleep(kStopCheckMs);
    } else {
      return true;
    }
  }
}

}  // namespace

// A reader gone from a pipe already fails the write on Windows (there is no
// signal for it), so only the console's stop events need catching.
void CatchStopSignals() { SetConsoleCtrlHandler(NoteStop, TRUE); }

bool StopSignalled() { return stopSignalled; }

InputRead ReadInputUnlessStopped(char* buffer, std::size_t capacity,
                                 std::size_t& count) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputRead::End;
  if (!AwaitInput(input)) return InputRead::Stopped;
  const DWORD wanted = capacity > 65536 ? 65536 : static_cast<DWORD>(capacity);
  DWORD got = 0;
  const BOOL read = ReadFile(input, buffer, wanted, &got, nullptr);
  if (stopSignalled) return InputRead::Stopped;
  if (!read || got == 0) return InputRead::End;
  count = got;
  return InputRead::Bytes;
}

// A console signals its handle for any key event, long before a whole line
// can be read: only a stop ends a wait there.
bool InputReadyNow() { return false; }
