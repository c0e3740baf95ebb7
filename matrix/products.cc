#include "matrix/products.h"

#include <algorithm>
#include <cstddef>

#include "console/console_unit.h"
#include "console/output_statement.h"
#include "matrix/column_parts.h"
#include "matrix/kernels.h"
#include "platform/platform.h"

namespace matris {

MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b) {
  if (a.columns() != b.rows()) fatal_termination("");
  MatrixTemporary t = allocate_temporary(a.rows(), b.columns());
  run_in_column_parts(last_supported_kernel().multiply, a.elements(), b.elements(), t.elements(),
                      a.rows(), a.columns(), b.columns(), usable_cores());
  return t;
}

void copy_temporary(const MatrixTemporary& temporary, IntMatrix& c) {
  const std::ptrdiff_t count =
      static_cast<std::ptrdiff_t>(c.rows()) * static_cast<std::ptrdiff_t>(c.columns());
  std::copy(temporary.elements(), temporary.elements() + count, c.elements());
}

void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d) {
  run_in_column_parts(last_supported_kernel().triple_loop, a.elements(), b.elements(), d.elements(),
                      a.rows(), a.columns(), b.columns(), usable_cores());
}

void print_matrix_rows(const IntMatrix& matrix, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.end();
  out.begin();
  out.put_text(heading);
  out.end();
  for_each_index(1, matrix.rows(), [&](std::int32_t i) {
    out.begin();
    out.put_text("[");
    if (matrix.columns() > 0) {
      out.put_integers(matrix.elements() + matrix.index(i, 1), matrix.dims[1].stride,
                       matrix.columns());
    }
    out.put_text("]");
    out.end();
  });
}

}  // namespace matris
