// The process entry: answer --help or --version, or else start the console
// layer, run the program and exit.
#include <span>

#include "console/command_line.h"
#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "matrix/matrix_program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Looked at in place: the dialogue's path takes no memory before the layer does.
  const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A build of the byte-wise rules alone reads a file block by block, nothing ahead.
  matris::Platform& platform = matris::system_platform(
      matris::fast_paths() ? matris::FileInput::read_ahead : matris::FileInput::as_asked);
  if (const auto text =
          matris::command_line_text(arguments, matris::system_conventions(), MATRIS_VERSION)) {
    platform.exit_process(matris::write_command_line_text(platform, *text));
  }
  if (const std::optional<int> failed = matris::init_console_layer(platform)) {
    platform.exit_process(*failed);
  }
  platform.exit_process(matris::run_console_program(matris::run_matrix_program));
}
