#pragma once
// Files for end-to-end tests: a directory of a test's own, removed with
// everything in it at the end, and a file's bytes as they are.

#include <string>

class ScratchDirectory {
 public:
  // Creates /tmp/phm210-PURPOSE-XXXXXX; throws std::runtime_error when it
  // cannot.
  explicit ScratchDirectory(const std::string& purpose);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// Every byte of the file; empty when it cannot be read.
std::string FileBytes(const std::string& path);
