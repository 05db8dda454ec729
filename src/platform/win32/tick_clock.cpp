#include "platform/tick_clock.h"

#include <windows.h>

std::uint32_t TickCount() { return GetTickCount(); }

void PauseMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }
