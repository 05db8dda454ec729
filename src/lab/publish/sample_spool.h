#pragma once
// The samples that wait for the broker: each one is kept, whole and in
// order, until the broker has acknowledged it, in memory and, with a file,
// on disk, so that a session killed at any instant or a broker away for
// hours loses none, and the next session with the same file publishes what
// is left first.
//
// Each session's facts (its NDJSON start object) wait in line before its
// samples, so that samples left by an earlier session are published under
// their own session, not the one that takes them over.
//
// The file is written only at its end: a line per sample or session
// ("{...}"), and a marker line ("=N") when the first N of those lines have
// left. A line reaches the system the moment it is added, and the disk
// itself within a second (a power cut may take back the last second, never
// more). The file is emptied when nothing waits, and written anew, with only
// what waits, at the start and, on a thread of its own so that no sample
// waits for it, when what has left outweighs what waits. Safe to use from
// the session and from the broker's network thread at once.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lab/common/row_output.h"

class SampleSpool {
 public:
  // At most `limit` samples wait; past it the oldest is dropped, so that a
  // long outage keeps the most recent day rather than stopping the session.
  explicit SampleSpool(std::uint64_t limit);
  // Puts what was written on the disk.
  ~SampleSpool();
  SampleSpool(const SampleSpool&) = delete;
  SampleSpool& operator=(const SampleSpool&) = delete;

  // Keeps the samples in `path` too, taking over what a session before left
  // there (the oldest dropped past the limit). A last line cut short (a
  // write that a power cut interrupted) and damaged lines are left out, each
  // told in `notes` ("line 7 ..."). Returns why it cannot (a file of which
  // no line is a spool's, one that cannot be written, or one that another
  // session uses: PATH.lock, which is left behind, tells), empty when it can.
  std::string UseFile(const std::string& path, std::vector<std::string>& notes);
  bool HasFile() const { return !path_.empty(); }
  const std::string& FileName() const { return path_; }

  // Adds a sample (one line of text, without its line end); false, with the
  // reason, when the file could not take it (it then waits in memory only).
  bool Add(std::string sample, std::string& error);
  // Adds the facts of the session whose samples follow, as Add does.
  bool AddSession(std::string facts, std::string& error);

  enum class Kind { Sample, Session };
  // Hands what waits and was not yet handed, oldest first, to `send` while
  // fewer than `window` are handed and unacknowledged. `send` returns the
  // message id the broker will acknowledge, or none when it took nothing
  // (the round then ends).
  void HandOut(
      std::size_t window,
      const std::function<std::optional<int>(const std::string&, Kind)>& send);

  // The broker acknowledged message `id`: its sample leaves, once every
  // sample before it has left too.
  void Acknowledged(int id);

  // The samples and sessions handed and not yet acknowledged.
  std::size_t InFlight() const;

  // The facts to retain again after a reconnection: those of the session
  // that the samples at the front of the line belong to, once its own line
  // has left; empty while that line is still in the line itself (it is
  // sent in its turn) or when no session was added.
  std::string CurrentSession() const;

  struct Counts {
    std::uint64_t waiting = 0;    // added or taken over, not acknowledged
    std::uint64_t published = 0;  // acknowledged in this session
    std::uint64_t dropped = 0;    // dropped past the limit
    std::uint64_t takenOver = 0;  // found in the file at the start
  };
  Counts Now() const;

  // Why the file last failed, or empty; cleared when read. A write that
  // failed (a marker, putting it on the disk) leaves the file short of the
  // truth; a rewrite that failed leaves it as it was, `intact`, holding
  // everything that waits, and is tried again later.
  struct FileProblem {
    std::string reason;
    bool intact = false;
  };
  FileProblem TakeFileProblem();

  // Finishes a rewrite under way and puts the file on the disk now: the end
  // of a session, before its summary.
  void Sync();

 private:
  struct Entry {
    std::string text;
    Kind kind = Kind::Sample;
    std::optional<int> id;  // handed, with this message id
    bool acknowledged = false;
  };
  bool Append(Entry entry, std::string& error);
  void DropOldest();
  void RemoveFront();
  void RemoveLeftFront();
  void NoteLeft(std::uint64_t count);
  void CountRemoved(const Entry& entry);
  void NoteProblem(std::string reason, bool intact);
  // Writes the file anew beside it and puts it in its place; the lock is
  // let go while the bulk is written.
  bool Rewrite(std::unique_lock<std::mutex>& lock, std::string& error);
  void SyncFile(std::unique_lock<std::mutex>& lock);
  void TendFile(std::unique_lock<std::mutex>& lock);
  void KeepFileWell();  // the file's own thread

  mutable std::mutex mutex_;
  std::uint64_t limit_;
  std::deque<Entry> waiting_;
  Counts counts_;
  // The facts of the last session that left the front of the line: the
  // session of the samples at the front, when its own line is gone.
  std::string frontSession_;
  RowOutput file_;
  RowOutput lock_;  // PATH.lock, held while the session uses the spool
  std::string path_;
  std::uint64_t fileLines_ = 0;  // sample and session lines in the file
  std::uint64_t fileLeft_ = 0;   // of them, the first ones that have left
  // Counted since the start, so that a rewrite knows what happened while
  // it wrote: entries added, entries that left the front, times the file
  // was emptied.
  std::uint64_t added_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t emptied_ = 0;
  bool unsynced_ = false;  // written since the file was last put on disk
  bool rewriteWanted_ = false;
  // A rewrite or a sync under way, the lock let go meanwhile.
  bool fileBusy_ = false;
  bool stopping_ = false;
  std::condition_variable wake_;  // the file's thread
  std::condition_variable fileIdle_;
  FileProblem fileProblem_;
  std::thread fileThread_;
};
