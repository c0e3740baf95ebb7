// The process entry: start the console layer, run the program, exit.
#include "console/console_unit.h"
#include "matrix/matrix_program.h"
#include "platform/platform.h"

int main() {
  matris::init_console_layer(matris::system_platform());
  matris::run_console_program(matris::run_matrix_program);
}
