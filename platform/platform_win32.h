// Pieces of the Windows flavour that are pure functions, declared for its tests.
// Error numbers are the system's own (what GetLastError returns).
#ifndef MATRIS_PLATFORM_PLATFORM_WIN32_H_
#define MATRIS_PLATFORM_PLATFORM_WIN32_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace matris {

IoFailure classify_write_error(unsigned long error);
IoFailure classify_read_error(unsigned long error);
ChildOutcome classify_spawn_error(unsigned long error);

// The system's own interpreter for a version number as GetVersion gives it:
// "cmd.exe" on the NT family, "command.com" on the others.
std::string_view system_interpreter_name(unsigned long version);

// The command line that the interpreter receives: its name, "/c" and the
// command, joined by single blanks.
std::string interpreter_command_line(std::string_view interpreter, std::string_view command);

// Tells whether a path names an existing file (not a directory).
using FileTest = std::function<bool(const std::string& path)>;

// The file that a program name stands for. A name with an extension is taken
// as it is; one without is tried with ".com", ".exe", ".bat" and ".cmd"
// appended, in that order. A name without a directory part is relative to the
// current directory (locate_interpreter never passes one). Nothing when no
// candidate exists.
std::optional<std::string> find_program(std::string_view name, const FileTest& exists);

// The first directory of `path` (a PATH value, entries split by ';', quotes
// in them dropped) where `name` is found by the rules of find_program. Empty
// entries are skipped: they would name the current directory without saying so.
std::optional<std::string> find_along_path(std::string_view path, std::string_view name,
                                           const FileTest& exists);

// The file to run for an interpreter named `name`: a name with a directory
// part (any '\\', '/' or ':') by the rules of find_program, any other looked
// for along `path` (the PATH value, if any) only, never in the current
// directory.
std::optional<std::string> locate_interpreter(std::string_view name,
                                              const std::optional<std::string>& path,
                                              const FileTest& exists);

// A platform over the process's standard handles as they are now, as
// system_platform is over them as they were when it was first asked for;
// for the tests that change the handles first.
std::unique_ptr<Platform> make_win32_platform();

}  // namespace matris

#endif  // MATRIS_PLATFORM_PLATFORM_WIN32_H_
