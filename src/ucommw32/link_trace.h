#pragma once
// What the serial link tells in the trace: the port it opens and the
// settings it applies, what it sends, the bytes as they arrive and how a
// reply line ended.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial_device.h"

void TraceOpening(std::string_view portName, std::string_view settings,
                  std::uint16_t timeoutMs);

// The settings that a settings text names, before and (when refused) after
// they are applied.
void TraceApplying(const LineSettings& settings);
void TraceNotApplied(const LineSettings& settings, bool portOpen);
void TraceSettingsUnreadable();

void TraceSent(std::string_view text, std::size_t taken, bool portOpen);

// Bytes taken from the port in one go, traced as one line when the reading
// pauses or ends so that the trace shows how the reply arrived; `bytes` is
// emptied.
void TraceReceived(std::string& bytes);

// A line that filled up without a CR and so cannot end.
void TraceLineFull(std::size_t length, std::size_t capacity);

// How ReceiveLine ended: `lineEnded` with `line` before the CR, or after the
// time limit with `received` bytes and no CR; `afterLineEnd` bytes that came
// in the same read after the CR were dropped.
void TraceReplyOutcome(bool lineEnded, std::string_view line,
                       std::size_t received, std::size_t afterLineEnd,
                       std::uint16_t timeoutMs);

void TraceClosed(bool closed);
