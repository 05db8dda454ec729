#pragma once
// Zero-terminated texts in fixed areas, for the paths that must not obtain
// memory (a failure and its report).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// Appends `piece` to the zero-terminated text of `length` bytes held in
// `capacity` bytes, cutting what does not fit; returns the new length.
inline std::size_t AppendToFixedText(char* text, std::size_t length,
                                     std::size_t capacity,
                                     std::string_view piece) {
  const std::size_t room = capacity - 1 - length;
  const std::size_t kept = std::min(piece.size(), room);
  std::memcpy(text + length, piece.data(), kept);
  text[length + kept] = '\0';
  return length + kept;
}
