// The process entry: answer --help or --version, or else start the console
// layer, run the program and exit.
#include <span>

#include "console/command_line.h"
#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "matrix/matrix_program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Looked at in place, and the texts laid out in room of their own: nothing
  // before the console layer takes memory that could fail with a throw.
  const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A build of the byte-wise rules alone reads a file block by block, nothing ahead.
  matris::Platform& platform = matris::system_platform(
      matris::fast_paths() ? matris::FileInput::read_ahead : matris::FileInput::as_asked);
  const matris::SystemConventions& conventions = matris::system_conventions();
  if (const auto text = matris::command_line_text(arguments, conventions, MATRIS_VERSION)) {
    platform.exit_process(matris::write_command_line_text(platform, text->view(), conventions));
  }
  if (const std::optional<int> failed = matris::init_console_layer(platform)) {
    platform.exit_process(*failed);
  }
  platform.exit_process(matris::run_console_program(matris::run_matrix_program));
}
