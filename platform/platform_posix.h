// Pieces of the POSIX flavour that are pure functions, declared for its tests.
#ifndef MATRIS_PLATFORM_PLATFORM_POSIX_H_
#define MATRIS_PLATFORM_PLATFORM_POSIX_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace matris {

// `descriptor_open` tells EBADF on a descriptor that is open, but not for
// writing, from EBADF on one that is not open at all.
IoFailure classify_write_error(int error, bool descriptor_open);
IoFailure classify_read_error(int error);
ChildOutcome classify_spawn_error(int error);

// A terminal in canonical mode ends each line in LF alone; a console ends it in
// CR LF. Given the `count` bytes that one read put into `buffer`, presents a
// final LF as CR LF, keeping at most buffer.size() bytes; returns the new count.
std::size_t present_as_console_line(std::span<char> buffer, std::size_t count);

// The first directory of `path` (a PATH value) that holds an executable file
// `name`, joined with it. Empty entries are skipped: they would name the
// current directory without saying so.
std::optional<std::string> find_along_path(std::string_view path, std::string_view name);

// The file to run for an interpreter named `name`: a name with a directory
// part as it stands, any other looked for along `path` (the PATH value, if
// any) only. Nothing when it is found nowhere.
std::optional<std::string> locate_interpreter(std::string_view name,
                                              const std::optional<std::string>& path);

// A platform over the process's standard streams as they are now, as
// system_platform is over them as they were when it was first asked for;
// for the tests that change the streams first.
std::unique_ptr<Platform> make_posix_platform();

}  // namespace matris

#endif  // MATRIS_PLATFORM_PLATFORM_POSIX_H_
