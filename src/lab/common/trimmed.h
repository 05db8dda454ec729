#pragma once
// Text without the blanks (spaces and tabs) around it, which people and
// spreadsheets leave beside a cell, a header's value or a word, and which
// no reading of them should depend on.

#include <string_view>

inline std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}
