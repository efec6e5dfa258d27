#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "kiv/cli_common/output.hpp"

namespace kiv::cli_common {
namespace {

TEST(TerminalSafe, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text stays", "Untitled \u2014 \u7a97 \xF0\x9F\x98\x80", "Untitled \u2014 \u7a97 \xF0\x9F\x98\x80"},
      {"OSC 52 and BEL", "a\x1b]52;c;cHduZWQ=\x07z", "a\\u{1b}]52;c;cHduZWQ=\\u{7}z"},
      {"clear screen and colour", "\x1b[2J\x1b[31mRED", "\\u{1b}[2J\\u{1b}[31mRED"},
      {"line breaks and tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
      {"NUL, DEL and C1 controls", std::string("a\0b", 3) + "\x7f\u0085\u009b\u009f", "a\\u{0}b\\u{7f}\\u{85}\\u{9b}\\u{9f}"},
      {"first printable after C1 stays", "\u00a0\u00ff", "\u00a0\u00ff"},
      {"invalid UTF-8", "a\xff\xc3z", "a\uFFFD\uFFFDz"},
      {"a raw C1 byte is not UTF-8", "a\x9b" "2Jz", "a\uFFFD2Jz"},
      {"backslash stays", "C:\\path", "C:\\path"},
      {"right-to-left override", "invoice\u202Efdp.exe", "invoice\\u{202e}fdp.exe"},
      {"every bidirectional control",
       "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       "\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}\\u{2066}\\u{2067}"
       "\\u{2068}\\u{2069}"},
      {"joiners and Arabic text stay", "\u0645\u0631\u062D\u0628\u0627 \U0001F468\u200D\U0001F469",
       "\u0645\u0631\u062D\u0628\u0627 \U0001F468\u200D\U0001F469"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminal_safe(c.text), c.shown);
  }
}

TEST(WriteOutput, FailedWritesAreErrors) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  auto written = write_output(full, "report\n");
  std::fclose(full);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No space left on device (os error 28)");

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  std::FILE* pipe = ::fdopen(ends[1], "w");
  ASSERT_NE(pipe, nullptr);
  // A closed pipe fails with EPIPE once SIGPIPE is ignored, as kiv does.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto broken = write_output(pipe, "report\n");
  std::signal(SIGPIPE, previous);
  std::fclose(pipe);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "Broken pipe (os error 32)");

  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  EXPECT_TRUE(write_output(null, "report\n").ok());
  std::fclose(null);
}

}  // namespace
}  // namespace kiv::cli_common
