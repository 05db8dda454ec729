#pragma once
// What the meter dialogue tells in the trace: which channel is read, which
// rule of the reply layout cut the number's text, and where the number's
// reading stopped.

#include <cstdint>
#include <string_view>

#include "driver/ph_meter.h"

void TraceChannel(std::int32_t channel);
void TraceCut(std::string_view reply, const ReadingText& cut);
void TraceParsed(std::string_view cut, std::int32_t errorPosition);
