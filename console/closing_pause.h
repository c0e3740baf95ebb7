// The closing pause: a message, one reply line, and the reply run as a command
// line through the command interpreter when it holds two or more characters.
#ifndef MATRIS_CONSOLE_CLOSING_PAUSE_H_
#define MATRIS_CONSOLE_CLOSING_PAUSE_H_

#include <cstdint>
#include <string>

namespace matris {

// Shows `message` (or the standard pause text when it is absent), reads the
// reply and runs it when, cut at its first NUL, it trims to two or more
// characters; a reply that did not fit runs nothing. With redirected input,
// raises 6501 or 6500 when no reply can be read.
void closing_pause(const char* message, std::int32_t length);

// Runs `command` through the command interpreter and waits for it, as the
// pause does; declared here for the tests. Giving up reports nothing.
void run_command_line(const std::string& command);

}  // namespace matris

#endif  // MATRIS_CONSOLE_CLOSING_PAUSE_H_
