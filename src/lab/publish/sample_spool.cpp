#include "lab/publish/sample_spool.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "lab/common/number_text.h"
#include "lab/common/record_lines.h"
#include "platform/record_output.h"

namespace {

// Below this many lines that have left, a file is not worth writing anew.
constexpr std::uint64_t kLeastRewrite = 1024;

bool IsSampleLine(const std::string& line) {
  return line.size() >= 2 && line.front() == '{' && line.back() == '}';
}

}  // namespace

SampleSpool::SampleSpool(std::uint64_t limit) : limit_(limit) {}

SampleSpool::~SampleSpool() {
  CloseRowOutput(file_);
  CloseRowOutput(lock_);
}

std::string SampleSpool::UseFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  path_ = path;
  // The spool itself is written anew under its name now and then, which an
  // advisory lock on it would not survive: the lock is on a file beside it.
  std::string error;
  if (OpenRowFile(path + ".lock", true, lock_, error) != OpenOutcome::Opened) {
    return "its lock file " + path + ".lock cannot be opened: " + error;
  }
  if (!LockRecordFile(lock_.descriptor)) {
    return "another session uses it now";
  }
  std::vector<std::string> samples;
  std::uint64_t left = 0;
  {
    RecordLines lines(path);
    std::string line;
    std::uint64_t number = 0;
    while (lines.IsOpen() && lines.Next(line)) {
      ++number;
      if (IsSampleLine(line)) {
        samples.push_back(std::move(line));
        continue;
      }
      std::uint64_t count = 0;
      if (line.size() > 1 && line.front() == '=' &&
          ReadCount(std::string_view(line).substr(1), samples.size(), count)) {
        left = count;
        continue;
      }
      return fmt::format("line {} is no spooled sample: the file is no spool",
                         number);
    }
    if (lines.Overlong() > 0) return "it holds lines longer than any sample";
  }
  for (std::size_t i = left; i < samples.size(); ++i) {
    waiting_.push_back({std::move(samples[i]), std::nullopt, false});
  }
  counts_.takenOver = waiting_.size();
  while (waiting_.size() > limit_) DropOldest();
  counts_.waiting = waiting_.size();
  if (!Rewrite(error)) return error;
  return "";
}

bool SampleSpool::Rewrite(std::string& error) {
  CloseRowOutput(file_);
  fileSamples_ = fileLeft_ = 0;
  const std::string fresh = path_ + ".new";
  std::error_code ignored;
  std::filesystem::remove(fresh, ignored);
  RowOutput output;
  if (OpenRowFile(fresh, false, output, error) != OpenOutcome::Opened) {
    if (error.empty()) error = "a stale " + fresh + " is in the way";
    return false;
  }
  std::string text;
  for (const Entry& entry : waiting_) text += entry.text + "\n";
  const bool written = WriteWhole(output, text, error);
  CloseRowOutput(output);
  std::error_code renamed;
  if (written) std::filesystem::rename(fresh, path_, renamed);
  if (!written || renamed) {
    if (renamed) error = renamed.message();
    std::filesystem::remove(fresh, ignored);
    return false;
  }
  if (OpenRowFile(path_, true, file_, error) != OpenOutcome::Opened) {
    return false;
  }
  fileSamples_ = waiting_.size();
  return true;
}

bool SampleSpool::Add(std::string sample, std::string& error) {
  std::lock_guard lock(mutex_);
  if (waiting_.size() >= limit_) DropOldest();
  bool kept = true;
  if (IsOpen(file_)) {
    kept = WriteWhole(file_, sample + "\n", error);
    if (kept) ++fileSamples_;
  }
  waiting_.push_back({std::move(sample), std::nullopt, false});
  counts_.waiting = waiting_.size();
  return kept;
}

void SampleSpool::DropOldest() {
  waiting_.pop_front();
  ++counts_.dropped;
  NoteLeft(1);
  RemoveLeftFront();
}

void SampleSpool::RemoveLeftFront() {
  std::uint64_t count = 0;
  while (!waiting_.empty() && waiting_.front().acknowledged) {
    waiting_.pop_front();
    ++count;
  }
  NoteLeft(count);
  counts_.waiting = waiting_.size();
}

// Tells the file that `count` more of its first sample lines have left.
void SampleSpool::NoteLeft(std::uint64_t count) {
  if (count == 0 || !IsOpen(file_)) return;
  fileLeft_ += count;
  std::string error;
  bool written = true;
  if (fileLeft_ >= fileSamples_) {
    // Nothing waits: the file is emptied rather than written anew.
    CutOutputTo(file_, 0);
    fileSamples_ = fileLeft_ = 0;
  } else if (fileLeft_ >= kLeastRewrite &&
             fileLeft_ >= fileSamples_ - fileLeft_) {
    written = Rewrite(error);
  } else {
    written = WriteWhole(file_, fmt::format("={}\n", fileLeft_), error);
  }
  if (!written) fileProblem_ = error;
}

void SampleSpool::HandOut(
    std::size_t window,
    const std::function<std::optional<int>(const std::string&)>& send) {
  std::lock_guard lock(mutex_);
  std::size_t handed = 0;
  for (Entry& entry : waiting_) {
    if (entry.acknowledged) continue;
    if (entry.id) {
      ++handed;
      continue;
    }
    if (handed >= window) return;
    entry.id = send(entry.text);
    if (!entry.id) return;
    ++handed;
  }
}

void SampleSpool::Acknowledged(int id) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : waiting_) {
    // Samples are handed oldest first: none after the first unhanded one.
    if (!entry.id) break;
    if (entry.id == id && !entry.acknowledged) {
      entry.acknowledged = true;
      ++counts_.published;
      break;
    }
  }
  RemoveLeftFront();
}

std::size_t SampleSpool::InFlight() const {
  std::lock_guard lock(mutex_);
  std::size_t inFlight = 0;
  for (const Entry& entry : waiting_) {
    if (!entry.id) break;  // handed oldest first
    if (!entry.acknowledged) ++inFlight;
  }
  return inFlight;
}

SampleSpool::Counts SampleSpool::Now() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::string SampleSpool::TakeFileProblem() {
  std::lock_guard lock(mutex_);
  return std::exchange(fileProblem_, {});
}
