#include "matrix/element_entry.h"

#include "console/input_statement.h"
#include "console/output_statement.h"

namespace matris {

void enter_matrix_elements(IntMatrix& matrix, std::int32_t rows, std::int32_t columns,
                           std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.put_text(heading);
  out.end();
  InputStatement in;
  for (std::int32_t i = 1; i <= rows; ++i) {
    for (std::int32_t j = 1; j <= columns; ++j) {
      out.begin();
      out.put_integer(i);
      out.put_text(".Satir, ");
      out.put_integer(j);
      out.put_text(".Sutun degerini giriniz:");
      out.end();
      in.begin();
      in.get_integer(matrix.at(i, j));
      in.end();
    }
  }
}

}  // namespace matris
