// How the Windows program hands a block of bytes to standard output: short
// writes are continued, and a write that takes nothing is a failure.

#include "platform/win32/whole_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// What each WriteFile call answers in turn: bytes taken, or an error code
// (with `taken` ignored). Every byte taken is recorded.
struct Answer {
  bool succeeded;
  std::size_t taken;
  std::int32_t error;
};

std::vector<Answer> answers;
std::size_t callCount = 0;
std::string received;

WriteAttempt ScriptedWrite(const char* bytes, std::size_t count) {
  const Answer answer =
      callCount < answers.size() ? answers[callCount] : Answer{true, count, 0};
  ++callCount;
  if (!answer.succeeded) return {false, 0, answer.error};
  received.append(bytes, std::min(answer.taken, count));
  return {true, answer.taken, 0};
}

struct Case {
  const char* name;
  std::vector<Answer> answers;
  std::int32_t result;
  std::string received;  // of "PHM210 en Com2:\r\n"
  std::size_t calls;
};

TEST(WriteWhole, HandsEveryByteOverOrFails) {
  const std::string line = "PHM210 en Com2:\r\n";
  const Case cases[] = {
      {"taken at once", {{true, 17, 0}}, 0, line, 1},
      {"short writes continued",
       {{true, 6, 0}, {true, 1, 0}, {true, 10, 0}},
       0,
       line,
       3},
      {"nothing taken", {{true, 0, 0}}, kWriteFaultError, "", 1},
      {"nothing taken after a short write",
       {{true, 6, 0}, {true, 0, 0}},
       kWriteFaultError,
       "PHM210",
       2},
      {"more claimed than given", {{true, 18, 0}}, kWriteFaultError, line, 1},
      {"failure with its code (ERROR_NO_DATA)",
       {{true, 6, 0}, {false, 0, 232}},
       232,
       "PHM210",
       2},
      {"failure without a code", {{false, 0, 0}}, kWriteFaultError, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers = c.answers;
    callCount = 0;
    received.clear();
    EXPECT_EQ(WriteWhole(line.data(), line.size(), ScriptedWrite), c.result);
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(callCount, c.calls);
  }
}

TEST(WriteWhole, NothingToWriteCallsNothing) {
  callCount = 0;
  EXPECT_EQ(WriteWhole("", 0, ScriptedWrite), 0);
  EXPECT_EQ(callCount, 0u);
}

}  // namespace
