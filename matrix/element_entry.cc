#include "matrix/element_entry.h"

#include "console/output_statement.h"
#include "console/steps/element_run.h"

namespace matris {

void enter_matrix_elements(IntMatrix& matrix, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.put_text(heading);
  out.end();
  // Without columns no row asks for anything, however many rows there are.
  if (matrix.columns() == 0 || matrix.rows() == 0) return;
  // The prompt: the integer i, ".Satir, ", the integer j, ".Sutun degerini
  // giriniz:", its texts laid out once.
  RecordTemplate prompt;
  prompt.integer().text(".Satir, ").integer().text(".Sutun degerini giriniz:");
  put_element_statements(prompt, {&matrix.at(1, 1), matrix.dims[0].stride, matrix.dims[1].stride,
                                  matrix.rows(), matrix.columns()});
}

}  // namespace matris
