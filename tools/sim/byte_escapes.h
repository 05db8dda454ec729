#pragma once
// Bytes given as text on a command line (they are written back readably
// with EscapedBytes, src/base/escaped_bytes.h).

#include <string>
#include <string_view>

// Reads `text` as bytes: "hex:" followed by pairs of hex digits (blanks
// between pairs allowed), or else text with C escapes (\r \n \t \0 \a \b \f
// \v \e \\ \" \' \xH[H] and octal \N[N[N]]). Returns false for a malformed
// text; `bytes` is then unchanged.
bool DecodeBytes(std::string_view text, std::string& bytes);
