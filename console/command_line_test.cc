/*
 * Checks which arguments stop the dialogue, the exact layout of the two texts, and the status and
 * message after a failed write. The cases run under two sets of conventions, one with LF and no
 * help synonym, the other with CR LF and "/?", so each rule is seen with and without them. Two
 * helpers build a text from arguments, one reducing it to the kind of answer and the other
 * returning its bytes; the write is tried on a fake platform that can be told to fail.
 */
#include "console/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace matris {
namespace {

constexpr SystemConventions kPosix{"\n", "", "See man matris."};
constexpr SystemConventions kWindows{"\r\n", "/?", "See matris.txt."};

// What a command line leads to; dialogue stands for no text at all.
enum class Asked { dialogue, help, version };

// The opening words tell the usage text apart; any other text counts as the version, and its
// content is checked in a later test.
Asked asked(std::vector<const char*> arguments, const SystemConventions& conventions) {
  const std::optional<CommandLineText> text = command_line_text(arguments, conventions, "9.8.7");
  if (!text) return Asked::dialogue;
  return text->view().starts_with("Usage: matris") ? Asked::help : Asked::version;
}

// The same arguments can differ by system: "/?" before "--version" is skipped under kPosix, so the
// version is shown, but under kWindows it comes first and gives the help.
TEST(CommandLine, OnlyItsOwnOptionsStopTheDialogue) {
  const struct {
    std::vector<const char*> arguments;
    Asked posix;
    Asked windows;
  } cases[] = {
      {{}, Asked::dialogue, Asked::dialogue},
      {{"--help"}, Asked::help, Asked::help},
      {{"--version"}, Asked::version, Asked::version},
      {{"/?"}, Asked::dialogue, Asked::help},
      // Everything else is ignored as it always was, also near misses.
      {{"-h", "-v", "--HELP", "--help=x", "help", "/h", ""}, Asked::dialogue, Asked::dialogue},
      // Anywhere on the line; the first of them decides.
      {{"x", "--version", "--help"}, Asked::version, Asked::version},
      {{"x", "--help", "--version"}, Asked::help, Asked::help},
      {{"/?", "--version"}, Asked::version, Asked::help},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.arguments) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(asked(c.arguments, kPosix), c.posix);
    EXPECT_EQ(asked(c.arguments, kWindows), c.windows);
  }
}

// Returns a copy, because the view points into the local text. When there is no text, a readable
// placeholder makes the caller's comparison fail instead of an empty optional being read. The
// check of whole() fails once a text outgrows the fixed buffer.
std::string text_for(const char* argument, const SystemConventions& conventions) {
  const std::vector<const char*> arguments = {argument};
  const std::optional<CommandLineText> text = command_line_text(arguments, conventions, "9.8.7");
  if (!text) return "(the dialogue)";
  EXPECT_TRUE(text->whole()) << argument << ": the text has no room for all of it";
  return std::string(text->view());
}

TEST(CommandLine, TextsFollowTheSystemsLineEnds) {
  constexpr std::string_view kVersionLines[] = {
      "matris 9.8.7",
      "Copyright (C) 2026 The matris authors.",
      "License MIT: <https://opensource.org/licenses/MIT>.",
      "This is free software: you are free to change and redistribute it.",
      "There is NO WARRANTY, to the extent permitted by law.",
  };
  std::string posix_version, windows_version;
  for (const std::string_view line : kVersionLines) {
    posix_version += std::string(line) + "\n";
    windows_version += std::string(line) + "\r\n";
  }
  EXPECT_EQ(text_for("--version", kPosix), posix_version);
  EXPECT_EQ(text_for("--version", kWindows), windows_version);

  const std::string posix = text_for("--help", kPosix);
  const std::string windows = text_for("--help", kWindows);
  EXPECT_TRUE(posix.starts_with("Usage: matris [--help | --version]\n\n")) << posix;
  EXPECT_TRUE(windows.starts_with("Usage: matris [--help | /? | --version]\r\n\r\n")) << windows;
  // The descriptions start at column 13 here, after 2 + 6 characters and 5 blanks, and at column
  // 14 with the synonym, after 2 + 10 and 2 blanks.
  EXPECT_NE(posix.find("\n  --help     show this text and end\n"), std::string::npos) << posix;
  EXPECT_NE(windows.find("\r\n  --help, /?  show this text and end\r\n"), std::string::npos);
  EXPECT_TRUE(posix.ends_with("\n\nSee man matris.\n")) << posix;
  EXPECT_TRUE(windows.ends_with("\r\n\r\nSee matris.txt.\r\n")) << windows;
  EXPECT_EQ(posix.find('\r'), std::string::npos);
  for (std::size_t at = windows.find('\n'); at != std::string::npos;
       at = windows.find('\n', at + 1)) {
    EXPECT_EQ(windows[at - 1], '\r') << "a bare LF at " << at;
  }
  // Each line is measured without its LF. The walk relies on the text ending in an LF: every find
  // then succeeds, and the last step lands on the size and ends the loop.
  for (std::size_t at = 0, end; at < posix.size(); at = end + 1) {
    end = posix.find('\n', at);
    EXPECT_LE(end - at, 79u) << "a line too long for a terminal: " << posix.substr(at, end - at);
  }
}

// A text that could not be written whole is status 1 and a line on standard
// error that says why, with the system's line end.
TEST(CommandLine, AFailedWriteIsStatusOneWithALineSayingSo) {
  const struct {
    IoFailure failure;
    const char* message;
  } cases[] = {
      {IoFailure::none, ""},
      {IoFailure::disk_full, "matris: cannot write to standard output: no space left"},
      {IoFailure::access_denied, "matris: cannot write to standard output: access denied"},
      {IoFailure::other, "matris: cannot write to standard output"},
  };
  for (const auto& c : cases) {
    for (const SystemConventions* conventions : {&kPosix, &kWindows}) {
      SCOPED_TRACE(testing::Message() << c.message << (conventions == &kWindows ? ", CR LF" : ""));
      FakePlatform fake;
      // The failing write still lets 3 bytes through, hence the "mat" expected below: a partly
      // written text must also give status 1.
      if (c.failure != IoFailure::none) fake.fail_writes(Stream::output, c.failure, 3);
      // The text goes out as it is given, so its bare LF is expected unchanged under kWindows too;
      // only the error line takes the system's line end.
      const int status = write_command_line_text(fake, "matris 1\n", *conventions);
      EXPECT_EQ(status, c.failure == IoFailure::none ? 0 : 1);
      EXPECT_EQ(fake.written(Stream::output), c.failure == IoFailure::none ? "matris 1\n" : "mat");
      const std::string line_end(conventions->line_end);
      EXPECT_EQ(fake.written(Stream::error),
                c.failure == IoFailure::none ? "" : c.message + line_end);
    }
  }
}

}  // namespace
}  // namespace matris
