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
  for_each_index(1, matrix.rows(), [&](std::int32_t i) {
    for_each_index(1, matrix.columns(), [&](std::int32_t j) {
      out.begin();
      out.put_integer(i);
      out.put_text(".Satir, ");
      out.put_integer(j);
      out.put_text(".Sutun degerini giriniz:");
      out.end();
      in.begin();
      in.get_integer(matrix.at(i, j));
      in.end();
    });
  });
}

}  // namespace matris
