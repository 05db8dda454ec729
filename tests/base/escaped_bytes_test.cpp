// Bytes as the trace and the simulated meter's log show them.

#include "base/escaped_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
  std::string bytes;
  std::string quoted;   // QuotedBytes: the trace's form
  std::string escaped;  // EscapedBytes without a quote: the log's form
};

const EscapeCase kCases[] = {
    {"", R"("")", ""},
    {"pH:  7.01", R"("pH:  7.01")", "pH:  7.01"},
    {" 7.01 ", R"(" 7.01 ")", " 7.01 "},
    {"?RD pH\r", R"("?RD pH\r")", R"(?RD pH\r)"},
    {"\r\n\t", R"("\r\n\t")", R"(\r\n\t)"},
    // Only a quoted text needs its quote escaped.
    {"say \"x\" \\ y", R"("say \"x\" \\ y")", R"(say "x" \\ y)"},
    {std::string("\0\x01\x1F", 3), R"("\x00\x01\x1F")", R"(\x00\x01\x1F)"},
    {" ~\x7F", R"(" ~\x7F")", R"( ~\x7F)"},
    {"\xB0"
     "C",
     R"("\xB0C")", R"(\xB0C)"},
    {"\x80\xFF", R"("\x80\xFF")", R"(\x80\xFF)"},
};

TEST(EscapedBytes, ShowsEveryByteReadably) {
  for (const EscapeCase& c : kCases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(QuotedBytes(c.bytes), c.quoted);
    EXPECT_EQ(EscapedBytes(c.bytes), c.escaped);
  }
}

}  // namespace
