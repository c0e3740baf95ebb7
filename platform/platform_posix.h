// Pieces of the POSIX flavour that are pure functions, declared for its tests.
#ifndef MATRIS_PLATFORM_PLATFORM_POSIX_H_
#define MATRIS_PLATFORM_PLATFORM_POSIX_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace matris {

IoFailure classify_write_error(int error);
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

}  // namespace matris

#endif  // MATRIS_PLATFORM_PLATFORM_POSIX_H_
