// The command line: matris runs its dialogue whatever it is given, except for
// the two requests of its own, --help and --version.
#ifndef MATRIS_CONSOLE_COMMAND_LINE_H_
#define MATRIS_CONSOLE_COMMAND_LINE_H_

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace matris {

// A text laid out in room of its own, not on the heap: these texts are
// written before anything else runs, when memory may be too short even for
// the runtime to throw.
class CommandLineText {
 public:
  static constexpr std::size_t kCapacity = 2048;

  explicit CommandLineText(std::string_view line_end) : line_end_(line_end) {}

  // Adds `piece`, each "\n" in it as the line end; what has no room is
  // dropped, and whole() tells so.
  CommandLineText& add(std::string_view piece);
  // Adds blanks up to `column` of the line under way.
  CommandLineText& pad_to(std::size_t column);

  std::string_view view() const { return {bytes_.data(), size_}; }
  bool whole() const { return whole_; }

 private:
  void add_bytes(std::string_view bytes);

  std::string_view line_end_;
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
  std::size_t line_start_ = 0;
  bool whole_ = true;
};

// The text that the arguments (the command line less the program's name) ask
// for: the usage text for --help (or the system's own help option), the
// version text for --version, the first such argument deciding, with the
// system's line ends. Nothing when there is no such argument: the dialogue
// runs and the arguments are ignored. Takes nothing from the heap.
std::optional<CommandLineText> command_line_text(std::span<const char* const> arguments,
                                                 const SystemConventions& conventions,
                                                 std::string_view version);

// Writes `text` to standard output in one write and returns the exit status:
// 0, or 1 when it could not be written whole, after a line on standard error
// that says so. Takes nothing from the heap.
int write_command_line_text(Platform& platform, std::string_view text,
                            const SystemConventions& conventions);

}  // namespace matris

#endif  // MATRIS_CONSOLE_COMMAND_LINE_H_
