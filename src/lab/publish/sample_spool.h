#pragma once
// The samples that wait for the broker: each one is kept, whole and in
// order, until the broker has acknowledged it, in memory and, with a file,
// on disk the moment it is added, so that a session killed at any instant
// or a broker away for hours loses none, and the next session with the same
// file publishes what is left first.
//
// The file is written only at its end: a sample line ("{...}") per sample,
// and a marker line ("=N") when the first N sample lines have left. It is
// emptied when nothing waits and written anew, with only what waits, at the
// start and when what has left outweighs what waits. Safe to use from the
// session and from the broker's network thread at once.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lab/common/row_output.h"

class SampleSpool {
 public:
  // At most `limit` samples wait; past it the oldest is dropped, so that a
  // long outage keeps the most recent day rather than stopping the session.
  explicit SampleSpool(std::uint64_t limit);
  ~SampleSpool();
  SampleSpool(const SampleSpool&) = delete;
  SampleSpool& operator=(const SampleSpool&) = delete;

  // Keeps the samples in `path` too, taking over what a session before left
  // there (the oldest dropped past the limit). Returns why it cannot (a file
  // that is no spool, one that cannot be written, or one that another
  // session uses: PATH.lock, which is left behind, tells), empty when it can.
  std::string UseFile(const std::string& path);
  bool HasFile() const { return IsOpen(file_); }
  const std::string& FileName() const { return file_.name; }

  // Adds a sample (one line of text, without its line end); false, with the
  // reason, when the file could not take it (it then waits in memory only).
  bool Add(std::string sample, std::string& error);

  // Hands the waiting samples not yet handed, oldest first, to `send` while
  // fewer than `window` are handed and unacknowledged. `send` returns the
  // message id the broker will acknowledge, or none when it took nothing
  // (the round then ends).
  void HandOut(
      std::size_t window,
      const std::function<std::optional<int>(const std::string&)>& send);

  // The broker acknowledged message `id`: its sample leaves, once every
  // sample before it has left too.
  void Acknowledged(int id);

  // The samples handed and not yet acknowledged.
  std::size_t InFlight() const;

  struct Counts {
    std::uint64_t waiting = 0;    // added or taken over, not acknowledged
    std::uint64_t published = 0;  // acknowledged in this session
    std::uint64_t dropped = 0;    // dropped past the limit
    std::uint64_t takenOver = 0;  // found in the file at the start
  };
  Counts Now() const;

  // The reason the file last failed, or empty; cleared when read.
  std::string TakeFileProblem();

 private:
  struct Entry {
    std::string text;
    std::optional<int> id;  // handed, with this message id
    bool acknowledged = false;
  };
  void DropOldest();
  void RemoveLeftFront();
  void NoteLeft(std::uint64_t count);
  bool Rewrite(std::string& error);

  mutable std::mutex mutex_;
  std::uint64_t limit_;
  std::deque<Entry> waiting_;
  Counts counts_;
  RowOutput file_;
  RowOutput lock_;  // PATH.lock, held while the session uses the spool
  std::string path_;
  std::uint64_t fileSamples_ = 0;  // sample lines in the file
  std::uint64_t fileLeft_ = 0;     // of them, the first ones that have left
  std::string fileProblem_;
};
