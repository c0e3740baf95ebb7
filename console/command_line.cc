#include "console/command_line.h"

#include <algorithm>

namespace matris {
namespace {

// Its lines end in "\n" here; the system's own line end replaces it.
std::string usage_text(const SystemConventions& conventions) {
  std::string help = "--help";
  std::string version = "--version";
  std::string options = help;
  if (!conventions.help_synonym.empty()) {
    help += ", " + std::string(conventions.help_synonym);
    options += " | " + std::string(conventions.help_synonym);
  }
  const std::size_t width = std::max(help.size(), version.size()) + 2;
  help.resize(width, ' ');
  version.resize(width, ' ');
  return "Usage: matris [" + options + " | --version]\n" +
         "\n"
         "Multiplies two integer matrices typed in at the console: matris asks in\n"
         "Turkish for the dimensions and the elements of both, prints their product\n"
         "twice, and ends with a pause whose reply, when it holds two or more\n"
         "characters, is run as a command.\n"
         "\n"
         "It reads the replies from standard input, writes the dialogue to standard\n"
         "output and its error messages to standard error. It takes no other\n"
         "arguments: any other is ignored.\n"
         "\n"
         "  " +
         help + "show this text and end\n" + "  " + version + "show the version and end\n" + "\n" +
         std::string(conventions.manual) + "\n";
}

// In the form that packagers' tools read: the name and version, then the
// copyright, the licence and the absence of any warranty.
std::string version_text(std::string_view version) {
  return "matris " + std::string(version) +
         "\n"
         "Copyright (C) 2026 The matris authors\n"
         "License MIT: <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> command_line_text(std::span<const char* const> arguments,
                                             const SystemConventions& conventions,
                                             std::string_view version) {
  for (const std::string_view argument : arguments) {
    if (argument == "--version") {
      return with_line_ends(version_text(version), conventions.line_end);
    }
    if (argument == "--help" ||
        (!conventions.help_synonym.empty() && argument == conventions.help_synonym)) {
      return with_line_ends(usage_text(conventions), conventions.line_end);
    }
  }
  return std::nullopt;
}

int write_command_line_text(Platform& platform, std::string_view text) {
  return platform.write(Stream::output, text).failure == IoFailure::none ? 0 : 1;
}

}  // namespace matris
