#pragma once
// A record file read one line at a time, in memory bounded whatever the file
// holds: a line longer than any a record has (a file that is no record, a
// sparse file of zeros) is passed over whole and only counted.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Far beyond the longest row or header line a session writes.
inline constexpr std::size_t kLongestRecordLine = 64 * 1024;

class RecordLines {
 public:
  explicit RecordLines(const std::string& path);

  // Whether the file could be opened for reading.
  bool IsOpen() const { return file_.is_open(); }

  // The next line, without its LF or CR LF; false at the end of the file. A
  // last line without a line end is still a line.
  bool Next(std::string& line);

  // Lines passed over for their length.
  std::uint64_t Overlong() const { return overlong_; }

 private:
  bool Fill();

  std::ifstream file_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t overlong_ = 0;
};

// The cells of a CSV line, split at every comma (the records' cells hold
// none): "a,,b" is "a", "", "b".
std::vector<std::string> Cells(const std::string& line);
