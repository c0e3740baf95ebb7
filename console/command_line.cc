/*
 * Finds the first argument that asks for the help or version text, lays that text out in a fixed
 * buffer, and writes finished text in one call whose outcome becomes the exit status. Pieces pass
 * through add, which puts the system's line end in place of each LF, and reach the buffer through
 * add_bytes, which enforces the capacity. The start of the current line is kept beside the size,
 * so padding can count columns.
 */
#include "console/command_line.h"

#include <algorithm>
#include <cstring>

namespace matris {
namespace {

// The texts' lines end in "\n" here; the system's own line end replaces it.
constexpr std::string_view kAbout =
    "\n"
    "Multiplies two integer matrices typed in at the console: matris asks in\n"
    "Turkish for the dimensions and the elements of both, prints their product\n"
    "twice, and ends with a pause whose reply, when it holds two or more\n"
    "characters, is run as a command.\n"
    "\n"
    "It reads the replies from standard input, writes the dialogue to standard\n"
    "output and its error messages to standard error. It takes no other\n"
    "arguments: any other is ignored.\n"
    "\n";

void add_usage(CommandLineText& text, const SystemConventions& conventions) {
  constexpr std::string_view kHelp = "--help";
  constexpr std::string_view kVersion = "--version";
  const std::string_view synonym = conventions.help_synonym;
  text.add("Usage: matris [").add(kHelp);
  if (!synonym.empty()) text.add(" | ").add(synonym);
  text.add(" | ").add(kVersion).add("]\n").add(kAbout);
  // The descriptions line up two blanks after the longer of the two options.
  const std::size_t help_width = kHelp.size() + (synonym.empty() ? 0 : 2 + synonym.size());
  // The first 2 is the indent and the last the gap. With the synonym "/?" the help entry is 6 + 2
  // + 2 = 10 wide, giving column 14; without a synonym the 9 of --version is the larger, giving
  // 13.
  const std::size_t column = 2 + std::max(help_width, kVersion.size()) + 2;
  text.add("  ").add(kHelp);
  if (!synonym.empty()) text.add(", ").add(synonym);
  text.pad_to(column).add("show this text and end\n");
  text.add("  ").add(kVersion).pad_to(column).add("show the version and end\n");
  text.add("\n").add(conventions.manual).add("\n");
}

// In the form that packagers' tools read: the name and version, then the
// copyright, the licence and the absence of any warranty.
constexpr std::string_view kVersionNotice =
    "Copyright (C) 2026 The matris authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

void add_version(CommandLineText& text, std::string_view version) {
  text.add("matris ").add(version).add("\n").add(kVersionNotice);
}

// Each reason brings its own colon, so it can follow the message directly; the empty one leaves a
// message that is still complete.
std::string_view failure_reason(IoFailure failure) {
  switch (failure) {
    case IoFailure::disk_full:
      return ": no space left";
    case IoFailure::access_denied:
      return ": access denied";
    default:
      return "";
  }
}

}  // namespace

CommandLineText& CommandLineText::add(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t lf = piece.find('\n');
    add_bytes(piece.substr(0, lf));
    if (lf == std::string_view::npos) break;
    add_bytes(line_end_);
    line_start_ = size_;
    piece.remove_prefix(lf + 1);
  }
  return *this;
}

// A line already at or past the column gets nothing. Testing whole_ ends the loop when the buffer
// is full: size_ then stops growing and the column might never be reached.
CommandLineText& CommandLineText::pad_to(std::size_t column) {
  while (size_ - line_start_ < column && whole_) add_bytes(" ");
  return *this;
}

// size_ never exceeds kCapacity, so the subtraction cannot wrap. A piece that is cut fills the
// buffer, so later ones add nothing and the content stays a prefix of the full text.
void CommandLineText::add_bytes(std::string_view bytes) {
  const std::size_t room = std::min(bytes.size(), kCapacity - size_);
  std::memcpy(bytes_.data() + size_, bytes.data(), room);
  size_ += room;
  if (room < bytes.size()) whole_ = false;
}

std::optional<CommandLineText> command_line_text(std::span<const char* const> arguments,
                                                 const SystemConventions& conventions,
                                                 std::string_view version) {
  for (const std::string_view argument : arguments) {
    if (argument == "--version") {
      CommandLineText text(conventions.line_end);
      add_version(text, version);
      return text;
    }
    // Without the test for an empty synonym, an empty argument would ask for help where the system
    // has no synonym.
    if (argument == "--help" ||
        (!conventions.help_synonym.empty() && argument == conventions.help_synonym)) {
      CommandLineText text(conventions.line_end);
      add_usage(text, conventions);
      return text;
    }
  }
  return std::nullopt;
}

int write_command_line_text(Platform& platform, std::string_view text,
                            const SystemConventions& conventions) {
  const IoResult written = platform.write(Stream::output, text);
  if (written.failure == IoFailure::none) return 0;
  CommandLineText message(conventions.line_end);
  message.add("matris: cannot write to standard output")
      .add(failure_reason(written.failure))
      .add("\n");
  // The result of this write is ignored: the status is 1 either way.
  platform.write(Stream::error, message.view());
  return 1;
}

}  // namespace matris
