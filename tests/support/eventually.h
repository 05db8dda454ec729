#pragma once
// Waits for the state a test needs (a row written, a holder's first line, a
// message seen) instead of sleeping for a time that is enough on an idle
// machine only: it looks again every few milliseconds, and gives up at a
// deadline generous enough for a loaded machine, an emulator or a
// sanitizer, with a failure that says what was awaited.
//
//   ASSERT_TRUE(Eventually("the session's first row",
//                          [&] { return !CsvRows(run.Output()).empty(); }));

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline ::testing::AssertionResult Eventually(
    const std::string& awaited, const std::function<bool()>& done,
    std::chrono::milliseconds limit = std::chrono::seconds(30),
    const std::function<std::string()>& shown = {}) {
  const auto due = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > due) {
      auto failure = ::testing::AssertionFailure()
                     << "still waiting for " << awaited << " after "
                     << std::chrono::duration<double>(limit).count() << " s";
      if (shown) failure << "; meanwhile:\n" << shown();
      return failure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
