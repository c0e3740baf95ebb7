// The command line: matris runs its dialogue whatever it is given, except for
// the two requests of its own, --help and --version.
#ifndef MATRIS_CONSOLE_COMMAND_LINE_H_
#define MATRIS_CONSOLE_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace matris {

// The text that the arguments (the command line less the program's name) ask
// for: the usage text for --help (or the system's own help option), the
// version text for --version, the first such argument deciding. Nothing when
// there is no such argument: the dialogue runs and the arguments are ignored.
std::optional<std::string> command_line_text(std::span<const char* const> arguments,
                                             const SystemConventions& conventions,
                                             std::string_view version);

// Writes `text` to standard output and returns the exit status: 0, or 1 when
// it could not be written whole.
int write_command_line_text(Platform& platform, std::string_view text);

}  // namespace matris

#endif  // MATRIS_CONSOLE_COMMAND_LINE_H_
