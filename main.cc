// The process entry: answer --help or --version, or else start the console
// layer, run the program and exit.
#include <string_view>
#include <vector>

#include "console/command_line.h"
#include "console/console_unit.h"
#include "matrix/matrix_program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  matris::Platform& platform = matris::system_platform();
  if (const auto text =
          matris::command_line_text(arguments, matris::system_conventions(), MATRIS_VERSION)) {
    platform.exit_process(matris::write_command_line_text(platform, *text));
  }
  matris::init_console_layer(platform);
  matris::run_console_program(matris::run_matrix_program);
}
