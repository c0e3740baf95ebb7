#include "console/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace matris {
namespace {

constexpr SystemConventions kPosix{"\n", "", "See man matris."};
constexpr SystemConventions kWindows{"\r\n", "/?", "See matris.txt."};

enum class Asked { dialogue, help, version };

Asked asked(std::vector<const char*> arguments, const SystemConventions& conventions) {
  const std::optional<std::string> text = command_line_text(arguments, conventions, "9.8.7");
  if (!text) return Asked::dialogue;
  return text->starts_with("Usage: matris") ? Asked::help : Asked::version;
}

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

TEST(CommandLine, TextsFollowTheSystemsLineEnds) {
  const std::vector<const char*> version = {"--version"};
  constexpr std::string_view kVersionLines[] = {
      "matris 9.8.7",
      "Copyright (C) 2026 The matris authors",
      "License MIT: <https://opensource.org/licenses/MIT>",
      "This is free software: you are free to change and redistribute it.",
      "There is NO WARRANTY, to the extent permitted by law.",
  };
  std::string posix_version, windows_version;
  for (const std::string_view line : kVersionLines) {
    posix_version += std::string(line) + "\n";
    windows_version += std::string(line) + "\r\n";
  }
  EXPECT_EQ(command_line_text(version, kPosix, "9.8.7"), posix_version);
  EXPECT_EQ(command_line_text(version, kWindows, "9.8.7"), windows_version);

  const std::vector<const char*> help = {"--help"};
  const std::string posix = *command_line_text(help, kPosix, "9.8.7");
  const std::string windows = *command_line_text(help, kWindows, "9.8.7");
  EXPECT_TRUE(posix.starts_with("Usage: matris [--help | --version]\n\n")) << posix;
  EXPECT_TRUE(windows.starts_with("Usage: matris [--help | /? | --version]\r\n\r\n")) << windows;
  EXPECT_NE(posix.find("\n  --help     show this text and end\n"), std::string::npos) << posix;
  EXPECT_NE(windows.find("\r\n  --help, /?  show this text and end\r\n"), std::string::npos);
  EXPECT_TRUE(posix.ends_with("\n\nSee man matris.\n")) << posix;
  EXPECT_TRUE(windows.ends_with("\r\n\r\nSee matris.txt.\r\n")) << windows;
  EXPECT_EQ(posix.find('\r'), std::string::npos);
  for (std::size_t at = windows.find('\n'); at != std::string::npos;
       at = windows.find('\n', at + 1)) {
    EXPECT_EQ(windows[at - 1], '\r') << "a bare LF at " << at;
  }
  for (std::size_t at = 0, end; at < posix.size(); at = end + 1) {
    end = posix.find('\n', at);
    EXPECT_LE(end - at, 79u) << "a line too long for a terminal: " << posix.substr(at, end - at);
  }
}

TEST(CommandLine, AFailedWriteIsStatusOne) {
  FakePlatform fake;
  EXPECT_EQ(write_command_line_text(fake, "matris 1\n"), 0);
  EXPECT_EQ(fake.written(Stream::output), "matris 1\n");

  FakePlatform full;
  full.fail_writes(Stream::output, IoFailure::disk_full, 3);
  EXPECT_EQ(write_command_line_text(full, "matris 1\n"), 1);
}

}  // namespace
}  // namespace matris
