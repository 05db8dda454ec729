// Input quoted back in messages: short, and never a control sequence for
// the terminal that shows it.

#include "lab/common/quoted_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuotedInput, ShortAndHarmless) {
  const std::string sixty(60, 'x');
  const struct {
    std::string input, quoted;
  } cases[] = {
      {"", "''"},
      {"ten", "'ten'"},
      {"\x1b]0;TITLE\x07", "'\\x1B]0;TITLE\\x07'"},
      {"a\tb\r\n", "'a\\tb\\r\\n'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\x7f", "'\\x7F'"},
      // C1 controls (CSI here) act on some terminals even as UTF-8.
      {"\xc2\x9b"
       "2J",
       "'\\xC2\\x9B2J'"},
      // Bytes that are no UTF-8: a lone continuation, a cut sequence, an
      // overlong form, a surrogate.
      {"\x80", "'\\x80'"},
      {"\xc3", "'\\xC3'"},
      {"\xc0\xaf", "'\\xC0\\xAF'"},
      {"\xed\xa0\x80", "'\\xED\\xA0\\x80'"},
      {"pr\xc3\xa8s de 5 \xe2\x80\xaf mL \xf0\x9f\xa7\xaa",
       "'pr\xc3\xa8s de 5 \xe2\x80\xaf mL \xf0\x9f\xa7\xaa'"},
      {sixty, "'" + sixty + "'"},
      {sixty + "y", "'" + sixty + "'..."},
      // Sixty characters, not sixty bytes; an escape counts as one.
      {std::string(30, 'x') + std::string(31, '\x01'),
       "'" + std::string(30, 'x') +
           [] {
             std::string escapes;
             for (int i = 0; i < 30; ++i) escapes += "\\x01";
             return escapes;
           }() +
           "'..."},
      {std::string(120, '\xc3'),
       [] {
         std::string escapes = "'";
         for (int i = 0; i < 60; ++i) escapes += "\\xC3";
         return escapes + "'...";
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedInput(c.input), c.quoted) << c.quoted;
  }
  std::string accents;
  for (int i = 0; i < 61; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(QuotedInput(accents), "'" + accents.substr(0, 120) + "'...");
}

// Messages name files, ports and brokers' answers: the terminal that shows
// them keeps line ends and tabs, and gets every other control escaped.
TEST(TerminalSafe, KeepsLinesAndEscapesControls) {
  const struct {
    std::string message, shown;
  } cases[] = {
      {"cannot open out.csv: exists\n  second line\tend",
       "cannot open out.csv: exists\n  second line\tend"},
      {"the port /tmp/\x1b[2J\x1b]0;owned\x07 gives no answer",
       "the port /tmp/\\x1B[2J\\x1B]0;owned\\x07 gives no answer"},
      {"a\rb", "a\\rb"},
      {"\xc2\x9b"
       "2J \x80 \x7f",
       "\\xC2\\x9B2J \\x80 \\x7F"},
      // Quoted input is escaped already: its backslashes stay single.
      {"--output: 'a\\x1Bb' is no file", "--output: 'a\\x1Bb' is no file"},
      {"pr\xc3\xa8s de 5 \xc2\xb0"
       "C",
       "pr\xc3\xa8s de 5 \xc2\xb0"
       "C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.message), c.shown) << c.shown;
  }
}

}  // namespace
