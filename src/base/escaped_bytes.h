#pragma once
// Bytes written so that a person can read them in a trace or a log: printable
// ASCII as it is, \r \n \t, \\ for a backslash, and \xHH for every other byte.

#include <string>
#include <string_view>

// The bytes escaped; `quote`, when not NUL, is escaped too (\").
std::string EscapedBytes(std::string_view bytes, char quote = '\0');

// The bytes escaped between double quotes, so that blanks stay visible.
inline std::string QuotedBytes(std::string_view bytes) {
  return '"' + EscapedBytes(bytes, '"') + '"';
}
