#include "lab/common/record_lines.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

RecordLines::RecordLines(const std::string& path)
    : file_(path, std::ios::binary), buffer_(kChunk) {}

bool RecordLines::Fill() {
  if (!file_) return false;
  file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  at_ = 0;
  end_ = static_cast<std::size_t>(file_.gcount());
  return end_ > 0;
}

bool RecordLines::Next(std::string& line) {
  line.clear();
  bool tooLong = false;
  bool started = false;
  for (;;) {
    if (at_ == end_ && !Fill()) {
      if (!started) return false;
      break;
    }
    started = true;
    const char* from = buffer_.data() + at_;
    const void* found = std::memchr(from, '\n', end_ - at_);
    const std::size_t length =
        found != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(found) - from)
            : end_ - at_;
    if (!tooLong && line.size() + length <= kLongestRecordLine) {
      line.append(from, length);
    } else if (!tooLong) {
      tooLong = true;
      line.clear();
      line.shrink_to_fit();
    }
    at_ += length;
    if (found != nullptr) {
      ++at_;
      break;
    }
  }
  if (tooLong) {
    ++overlong_;
    // An overlong line is no line of a record: the caller meets it as an
    // empty line, which no record gives a meaning.
    return true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}
