#include "matrix/element_entry.h"

#include <cstdint>

#include "console/input_statement.h"
#include "console/output_statement.h"
#include "console/statement_runs.h"

namespace matris {

void enter_matrix_elements(IntMatrix& matrix, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.put_text(heading);
  out.end();
  // Without columns no row asks for anything, however many rows there are.
  if (matrix.columns() == 0 || matrix.rows() == 0) return;
  InputStatement in;
  // The prompt: the integer i, ".Satir, ", the integer j, ".Sutun degerini
  // giriniz:", its texts laid out once.
  RecordTemplate prompt;
  prompt.integer().text(".Satir, ").integer().text(".Sutun degerini giriniz:");
  const ElementGrid grid{&matrix.at(1, 1), matrix.dims[0].stride, matrix.dims[1].stride,
                         matrix.rows(), matrix.columns()};
  // Row by row; a run of plain lines is taken in one step, and the rules
  // take each statement that the step leaves to them.
  const std::int64_t count = std::int64_t{matrix.rows()} * matrix.columns();
  std::int64_t next = 0;
  std::int32_t i = 1, j = 1;   // the element of `next`
  std::int32_t shown_row = 0;  // the row that the prompt shows
  // Asked once: the step applies to a whole run of the layer or to none of it.
  const bool runs = element_runs_possible();
  while (next < count) {
    if (const std::int64_t taken = runs ? take_element_run(prompt, grid, i, j) : 0) {
      next += taken;
      if (next == count) break;
      i = static_cast<std::int32_t>(next / matrix.columns() + 1);
      j = static_cast<std::int32_t>(next % matrix.columns() + 1);
    }
    if (i != shown_row) prompt.set_integer(0, shown_row = i);
    prompt.set_integer(1, j);
    out.put(prompt);
    in.begin();
    in.get_integer(matrix.at(i, j));
    in.end();
    ++next;
    if (++j > matrix.columns()) {
      j = 1;
      ++i;
    }
  }
}

}  // namespace matris
