#pragma once
// The page of the live view and the chart library it draws with, built into
// the program so that no network is needed.

#include <string_view>

struct PageFile {
  std::string_view path;  // as requested: "/app.js"
  std::string_view contentType;
  std::string_view bytes;
};

// The file served at `path`; none for any other path.
const PageFile* FindPageFile(std::string_view path);
