#pragma once
// Input echoed back in a message: short, and harmless to a terminal.

#include <string>
#include <string_view>

// The longest part of an input that a message quotes, in characters.
inline constexpr std::size_t kQuotedInputCharacters = 60;

// 'TEXT' with at most kQuotedInputCharacters characters of the input, and
// ... after the closing quote when there is more. Printable characters
// (UTF-8) stand as they are; control bytes (C0, DEL, C1), bytes that are no
// UTF-8 and a backslash are escaped as in a trace (\x1B, \\), so that the
// input can neither retitle nor clear the terminal that shows the message.
std::string QuotedInput(std::string_view input);

// A message as a terminal may show it: line ends and tabs kept, every other
// control byte (C0, DEL, C1) and every byte that is no UTF-8 escaped as a
// trace writes it (\x1B). Whatever a message names (a file, a port, a
// broker's answer), it can neither retitle nor clear the terminal, nor move
// its cursor. A backslash stays as it is: quoted input in the message is
// escaped already.
std::string TerminalSafe(std::string_view message);
