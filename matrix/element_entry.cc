#include "matrix/element_entry.h"

#include "console/input_statement.h"
#include "console/output_statement.h"

namespace matris {

void enter_matrix_elements(IntMatrix& matrix, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.put_text(heading);
  out.end();
  // Without columns no row asks for anything, however many rows there are.
  if (matrix.columns() == 0) return;
  InputStatement in;
  // The prompt: the integer i, ".Satir, ", the integer j, ".Sutun degerini
  // giriniz:", its texts laid out once.
  RecordTemplate prompt;
  prompt.integer().text(".Satir, ").integer().text(".Sutun degerini giriniz:");
  for_each_index(1, matrix.rows(), [&](std::int32_t i) {
    prompt.set_integer(0, i);
    for_each_index(1, matrix.columns(), [&](std::int32_t j) {
      prompt.set_integer(1, j);
      out.put(prompt);
      in.begin();
      in.get_integer(matrix.at(i, j));
      in.end();
    });
  });
}

}  // namespace matris
