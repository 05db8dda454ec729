#include "lab/publish/sample_spool.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "lab/common/number_text.h"
#include "lab/common/record_lines.h"
#include "platform/record_output.h"

namespace {

// Below this many lines that have left, a file is not worth writing anew.
constexpr std::uint64_t kLeastRewrite = 1024;

// The longest a line written stays off the disk itself.
constexpr auto kSyncPace = std::chrono::seconds(1);

// A session's facts are its NDJSON start object.
constexpr std::string_view kSessionLineStart = "{\"kind\":\"start\"";

bool IsEntryLine(const std::string& line) {
  return line.size() >= 2 && line.front() == '{' && line.back() == '}';
}

SampleSpool::Kind KindOf(const std::string& line) {
  return line.compare(0, kSessionLineStart.size(), kSessionLineStart) == 0
             ? SampleSpool::Kind::Session
             : SampleSpool::Kind::Sample;
}

// Whether the file's last byte ends a line (true for an empty or missing
// file): every line is written with its end in one write, so a last line
// without one was cut short.
bool EndsWithLineEnd(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file || file.tellg() <= 0) return true;
  file.seekg(-1, std::ios::end);
  char last = 0;
  return file.get(last) && last == '\n';
}

}  // namespace

SampleSpool::SampleSpool(std::uint64_t limit) : limit_(limit) {}

SampleSpool::~SampleSpool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (fileThread_.joinable()) fileThread_.join();
  Sync();
  CloseRowOutput(file_);
  CloseRowOutput(lock_);
}

std::string SampleSpool::UseFile(const std::string& path,
                                 std::vector<std::string>& notes) {
  std::unique_lock lock(mutex_);
  // The spool itself is written anew under its name now and then, which an
  // advisory lock on it would not survive: the lock is on a file beside it.
  std::string error;
  if (OpenRowFile(path + ".lock", true, lock_, error) != OpenOutcome::Opened) {
    return "its lock file " + path + ".lock cannot be opened: " + error;
  }
  if (!LockRecordFile(lock_.descriptor)) {
    return "another session uses it now";
  }
  // The file's lines in order, a damaged one kept as none so that the
  // markers' counts still meet the lines they counted.
  std::vector<std::optional<std::string>> lines;
  std::uint64_t left = 0;
  std::uint64_t intact = 0;
  {
    const bool torn = !EndsWithLineEnd(path);
    RecordLines reader(path);
    std::string line;
    std::uint64_t number = 0;
    std::optional<std::uint64_t> tornNumber;
    std::vector<std::uint64_t> damaged;
    enum class Read { Entry, Marker, Damaged } last = Read::Entry;
    std::uint64_t leftBeforeLast = 0;
    while (reader.IsOpen() && reader.Next(line)) {
      ++number;
      leftBeforeLast = left;
      if (IsEntryLine(line)) {
        lines.emplace_back(std::move(line));
        ++intact;
        last = Read::Entry;
        continue;
      }
      std::uint64_t count = 0;
      if (line.size() > 1 && line.front() == '=' &&
          ReadCount(std::string_view(line).substr(1), lines.size(), count)) {
        left = std::max(left, count);
        ++intact;
        last = Read::Marker;
        continue;
      }
      lines.emplace_back(std::nullopt);
      damaged.push_back(number);
      last = Read::Damaged;
    }
    // Every line is written with its end at once: a last line without one
    // was cut short, even one that still looks whole.
    if (torn && number > 0) {
      tornNumber = number;
      switch (last) {
        case Read::Damaged:
          damaged.pop_back();
          lines.pop_back();
          break;
        case Read::Entry:
          lines.pop_back();
          --intact;
          break;
        case Read::Marker:
          left = leftBeforeLast;
          --intact;
          break;
      }
    }
    if (intact == 0 && (!damaged.empty() || reader.Overlong() > 0)) {
      return "none of its lines is a spooled sample: the file is no spool";
    }
    if (tornNumber) {
      notes.push_back(fmt::format(
          "its last line (line {}) was cut short, as by a power cut while it "
          "was written, and is left out",
          *tornNumber));
    }
    for (const std::uint64_t at : damaged) {
      notes.push_back(
          fmt::format("line {} is damaged and left out; the rest is kept", at));
    }
    if (reader.Overlong() > 0) {
      notes.push_back(fmt::format(
          "{} lines longer than any sample are left out", reader.Overlong()));
    }
  }
  // What waits: the lines after the first `left`, under the session they
  // belong to, whose own line may be among those that left.
  std::optional<std::string> session;
  for (std::size_t i = 0; i < left && i < lines.size(); ++i) {
    if (lines[i] && KindOf(*lines[i]) == Kind::Session) session = lines[i];
  }
  std::vector<Entry> found;
  if (session)
    found.push_back({std::move(*session), Kind::Session, std::nullopt, false});
  for (std::size_t i = left; i < lines.size(); ++i) {
    if (!lines[i]) continue;
    const Kind kind = KindOf(*lines[i]);
    // A session without a sample after it has nothing to say.
    if (kind == Kind::Session && !found.empty() &&
        found.back().kind == Kind::Session) {
      found.pop_back();
    }
    found.push_back({std::move(*lines[i]), kind, std::nullopt, false});
  }
  if (!found.empty() && found.back().kind == Kind::Session) found.pop_back();
  for (Entry& entry : found) {
    if (entry.kind == Kind::Sample) ++counts_.waiting;
    waiting_.push_back(std::move(entry));
  }
  counts_.takenOver = counts_.waiting;
  while (counts_.waiting > limit_) DropOldest();
  path_ = path;
  fileBusy_ = true;
  const bool written = Rewrite(lock, error);
  fileBusy_ = false;
  if (!written) {
    path_.clear();
    return error;
  }
  fileThread_ = std::thread([this] { KeepFileWell(); });
  return "";
}

bool SampleSpool::Rewrite(std::unique_lock<std::mutex>& lock,
                          std::string& error) {
  rewriteWanted_ = false;
  // The session of the samples at the front goes first when its own line
  // has left, counted as left, so that a later session still knows it.
  const bool withFront =
      !frontSession_.empty() &&
      (waiting_.empty() || waiting_.front().kind != Kind::Session);
  std::string text;
  if (withFront) text += frontSession_ + "\n";
  for (const Entry& entry : waiting_) text += entry.text + "\n";
  if (withFront) text += "=1\n";
  const std::uint64_t snapshot = waiting_.size();
  const std::uint64_t addedBefore = added_;
  const std::uint64_t leftBefore = left_;
  const std::uint64_t emptiedBefore = emptied_;
  const std::string fresh = path_ + ".new";

  lock.unlock();
  std::error_code ignored;
  std::filesystem::remove(fresh, ignored);
  RowOutput output;
  bool written = false;
  if (OpenRowFile(fresh, false, output, error) != OpenOutcome::Opened) {
    if (error.empty()) error = "a stale " + fresh + " is in the way";
  } else {
    written = WriteWhole(output, text, error);
  }
  lock.lock();

  const auto giveUp = [&](bool outcome) {
    CloseRowOutput(output);
    std::filesystem::remove(fresh, ignored);
    return outcome;
  };
  if (!written) return giveUp(false);
  const std::uint64_t leftSince = left_ - leftBefore;
  // Emptied meanwhile, or more left than was written: the file as it is
  // tells the truth already.
  if (emptied_ != emptiedBefore || leftSince > snapshot) return giveUp(true);
  // What was added meanwhile is at the back of the line, none of it gone.
  const std::uint64_t addedSince = added_ - addedBefore;
  std::string tail;
  for (std::size_t i = waiting_.size() - addedSince; i < waiting_.size(); ++i) {
    tail += waiting_[i].text + "\n";
  }
  const std::uint64_t fileLeft = (withFront ? 1 : 0) + leftSince;
  if (leftSince > 0) tail += fmt::format("={}\n", fileLeft);
  if (!WriteWhole(output, tail, error)) return giveUp(false);
  if (const int cause = SyncRecordFile(output.descriptor); cause != 0) {
    error = std::strerror(cause);
    return giveUp(false);
  }
  CloseRowOutput(output);
  CloseRowOutput(file_);
  std::error_code renamed;
  std::filesystem::rename(fresh, path_, renamed);
  if (renamed) std::filesystem::remove(fresh, ignored);
  // The old file, where the rename failed, still holds everything.
  if (OpenRowFile(path_, true, file_, error) != OpenOutcome::Opened) {
    error = "it cannot be opened again: " + error;
    return false;
  }
  if (renamed) {
    error = renamed.message();
    return false;
  }
  fileLines_ = (withFront ? 1 : 0) + snapshot + addedSince;
  fileLeft_ = fileLeft;
  if (fileLeft_ >= fileLines_) {
    CutOutputTo(file_, 0);
    fileLines_ = fileLeft_ = 0;
  }
  unsynced_ = false;
  return true;
}

void SampleSpool::SyncFile(std::unique_lock<std::mutex>& lock) {
  if (!unsynced_ || !IsOpen(file_)) return;
  unsynced_ = false;
  // The descriptor stays: only a rewrite replaces it, never while the file
  // is busy.
  const int descriptor = file_.descriptor;
  lock.unlock();
  const int cause = SyncRecordFile(descriptor);
  lock.lock();
  if (cause != 0) {
    NoteProblem(
        fmt::format("it cannot be put on the disk: {}", std::strerror(cause)),
        false);
  }
}

void SampleSpool::KeepFileWell() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kSyncPace,
                   [&] { return stopping_ || rewriteWanted_; });
    if (stopping_) break;
    TendFile(lock);
  }
}

void SampleSpool::Sync() {
  std::unique_lock lock(mutex_);
  if (!path_.empty()) TendFile(lock);
}

// The rewrite wanted, if any, and the file on the disk; one at a time.
void SampleSpool::TendFile(std::unique_lock<std::mutex>& lock) {
  fileIdle_.wait(lock, [&] { return !fileBusy_; });
  fileBusy_ = true;
  if (rewriteWanted_) {
    std::string error;
    if (!Rewrite(lock, error)) {
      NoteProblem("it could not be written anew: " + error, true);
    }
  }
  SyncFile(lock);
  fileBusy_ = false;
  fileIdle_.notify_all();
}

bool SampleSpool::Append(Entry entry, std::string& error) {
  bool kept = true;
  if (!path_.empty()) {
    if (!IsOpen(file_)) {
      error = "it could not be opened again after it was written anew";
      kept = false;
    } else {
      kept = WriteWhole(file_, entry.text + "\n", error);
      if (kept) {
        ++fileLines_;
        unsynced_ = true;
      }
    }
  }
  if (entry.kind == Kind::Sample) ++counts_.waiting;
  waiting_.push_back(std::move(entry));
  ++added_;
  return kept;
}

bool SampleSpool::Add(std::string sample, std::string& error) {
  std::lock_guard lock(mutex_);
  if (counts_.waiting >= limit_) DropOldest();
  return Append({std::move(sample), Kind::Sample, std::nullopt, false}, error);
}

bool SampleSpool::AddSession(std::string facts, std::string& error) {
  std::lock_guard lock(mutex_);
  return Append({std::move(facts), Kind::Session, std::nullopt, false}, error);
}

void SampleSpool::CountRemoved(const Entry& entry) {
  if (entry.kind == Kind::Session) {
    frontSession_ = entry.text;
  } else {
    --counts_.waiting;
  }
  ++left_;
}

// The oldest sample, with the sessions in front of it.
void SampleSpool::DropOldest() {
  std::uint64_t count = 0;
  while (!waiting_.empty()) {
    const bool sample = waiting_.front().kind == Kind::Sample;
    CountRemoved(waiting_.front());
    waiting_.pop_front();
    ++count;
    if (sample) {
      ++counts_.dropped;
      break;
    }
  }
  NoteLeft(count);
  RemoveLeftFront();
}

void SampleSpool::RemoveLeftFront() {
  std::uint64_t count = 0;
  while (!waiting_.empty() && waiting_.front().acknowledged) {
    CountRemoved(waiting_.front());
    waiting_.pop_front();
    ++count;
  }
  NoteLeft(count);
}

// Tells the file that `count` more of its first lines have left.
void SampleSpool::NoteLeft(std::uint64_t count) {
  if (count == 0 || !IsOpen(file_)) return;
  fileLeft_ += count;
  std::string error;
  if (fileLeft_ >= fileLines_) {
    // Nothing waits: the file is emptied rather than written anew.
    CutOutputTo(file_, 0);
    fileLines_ = fileLeft_ = 0;
    ++emptied_;
    unsynced_ = true;
    return;
  }
  if (!WriteWhole(file_, fmt::format("={}\n", fileLeft_), error)) {
    NoteProblem(error, false);
    return;
  }
  unsynced_ = true;
  if (fileLeft_ >= kLeastRewrite && fileLeft_ >= fileLines_ - fileLeft_ &&
      !rewriteWanted_) {
    rewriteWanted_ = true;
    wake_.notify_all();
  }
}

void SampleSpool::HandOut(
    std::size_t window,
    const std::function<std::optional<int>(const std::string&, Kind)>& send) {
  std::lock_guard lock(mutex_);
  std::size_t handed = 0;
  for (Entry& entry : waiting_) {
    if (entry.acknowledged) continue;
    if (entry.id) {
      ++handed;
      continue;
    }
    if (handed >= window) return;
    entry.id = send(entry.text, entry.kind);
    if (!entry.id) return;
    ++handed;
  }
}

void SampleSpool::Acknowledged(int id) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : waiting_) {
    // Handed oldest first: none after the first unhanded one.
    if (!entry.id) break;
    if (entry.id == id && !entry.acknowledged) {
      entry.acknowledged = true;
      if (entry.kind == Kind::Sample) ++counts_.published;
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

std::string SampleSpool::CurrentSession() const {
  std::lock_guard lock(mutex_);
  // What leads the line is never acknowledged: a session there is sent in
  // its turn, or sent again by the library when it was in flight.
  if (!waiting_.empty() && waiting_.front().kind == Kind::Session) return "";
  return frontSession_;
}

SampleSpool::Counts SampleSpool::Now() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

SampleSpool::FileProblem SampleSpool::TakeFileProblem() {
  std::lock_guard lock(mutex_);
  return std::exchange(fileProblem_, {});
}

// A problem that leaves the file short of the truth is never hidden by a
// later one that does not.
void SampleSpool::NoteProblem(std::string reason, bool intact) {
  if (!fileProblem_.reason.empty() && !fileProblem_.intact && intact) return;
  fileProblem_ = {std::move(reason), intact};
}
