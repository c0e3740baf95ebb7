#include "console/closing_pause.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "console/layer_state.h"
#include "console/record_reader.h"
#include "console/standard_output.h"

namespace matris {
namespace {

constexpr std::string_view kStandardPauseText =
    "Pause - Please enter a blank line (to continue) or a DOS command.\r\n";
constexpr std::int32_t kCommandThreshold = 2;
constexpr std::int32_t kReplyCapacity = 128;

std::optional<std::int32_t> read_console_reply(std::span<char, kReplyCapacity> reply) {
  Platform& platform = layer_platform();
  const IoResult result = platform.read(Stream::input, reply);
  if (result.failure != IoFailure::none || result.bytes < 2) return 0;
  const std::string_view line(reply.data(), result.bytes);
  // Without its CR LF the read holds only part of what was typed.
  if (!line.ends_with("\r\n")) {
    if (line.size() == reply.size()) platform.discard_typed_input();  // the rest of the line
    return std::nullopt;
  }
  return static_cast<std::int32_t>(result.bytes) - 2;
}

std::optional<std::int32_t> read_redirected_reply(std::span<char, kReplyCapacity> reply) {
  std::int32_t length = 0;
  bool fits = true;
  RecordReader& reader = console_reader();
  char c = reader.next_char();
  while (c != '\r' && c != '\n') {
    if (length < kReplyCapacity) {
      reply[static_cast<std::size_t>(length++)] = c;
    } else if (c != ' ' && c != '\t') {
      fits = false;  // trailing blanks and tabs would be trimmed anyway
    }
    c = reader.next_char();
  }
  if (c == '\r') reader.next_char();  // the LF of a CR LF pair
  if (!fits) return std::nullopt;
  return length;
}

// Reads the reply line into `reply`; returns its length, or nothing when the
// line did not fit: from a console, a read that did not end in CR LF (the
// rest of a longer line is discarded); from redirected input, a character
// other than a blank or tab after the first kReplyCapacity.
std::optional<std::int32_t> read_reply(std::span<char, kReplyCapacity> reply) {
  return console_reader().from_device() ? read_console_reply(reply) : read_redirected_reply(reply);
}

// The reply without its trailing blanks and tabs.
std::string_view trim_reply(std::string_view reply) {
  const std::size_t last = reply.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view() : reply.substr(0, last + 1);
}

}  // namespace

void closing_pause(const char* message, std::int32_t length) {
  if (output_unit().line_end_pending()) write_raw(Stream::output, kLineEnd);
  if (message == nullptr) {
    write_raw(Stream::output, kStandardPauseText);
  } else {
    // The message goes out up to its first zero byte, as the block holds it.
    std::string block(message, static_cast<std::size_t>(std::max(length, 0)));
    block += "\r\n";
    write_raw(Stream::output, std::string_view(block.c_str()));
  }
  std::array<char, kReplyCapacity> reply{};
  ready_for(OutputDue::before_pause_read);
  // A line that did not fit would run cut short: it runs nothing, whatever it holds.
  const std::optional<std::int32_t> reply_length = read_reply(reply);
  if (!reply_length) return;
  std::string_view typed(reply.data(), static_cast<std::size_t>(*reply_length));
  typed = typed.substr(0, typed.find('\0'));  // all that the interpreter would get
  const std::string_view command = trim_reply(typed);
  if (static_cast<std::int32_t>(command.size()) >= kCommandThreshold) {
    run_command_line(std::string(command));
  }
}

void run_command_line(const std::string& command) {
  Platform& platform = layer_platform();
  ready_for(OutputDue::before_child);
  if (const std::optional<std::string> comspec = platform.environment("COMSPEC")) {
    if (platform.run_interpreter(*comspec, command, InterpreterSource::named) !=
        ChildOutcome::not_found) {
      return;
    }
  }
  if (const std::optional<std::string> interpreter = platform.default_interpreter()) {
    platform.run_interpreter(*interpreter, command, InterpreterSource::system);
  }
}

}  // namespace matris
