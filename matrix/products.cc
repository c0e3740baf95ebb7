#include "matrix/products.h"

#include <algorithm>
#include <cstddef>

#include "console/output_statement.h"
#include "console/runtime_error.h"
#include "matrix/kernels.h"

namespace matris {

MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b) {
  if (a.columns() != b.rows()) fatal_termination("");
  MatrixTemporary t = allocate_temporary(a.rows(), b.columns());
  fastest_kernel().multiply(a.elements, b.elements, t.elements, a.rows(), a.columns(), b.columns());
  return t;
}

void copy_temporary(const MatrixTemporary& temporary, IntMatrix& c) {
  const std::ptrdiff_t count =
      static_cast<std::ptrdiff_t>(c.rows()) * static_cast<std::ptrdiff_t>(c.columns());
  std::copy(temporary.elements, temporary.elements + count, c.elements);
}

void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d, std::int32_t rows_a,
                         std::int32_t cols_a, std::int32_t cols_b) {
  // A count below 1 runs its loop no times, as an extent of 0 does; a count of
  // 1 or more is the extent.
  fastest_kernel().triple_loop(a.elements, b.elements, d.elements, std::max(rows_a, 0),
                               std::max(cols_a, 0), std::max(cols_b, 0));
}

void print_matrix_rows(const IntMatrix& matrix, std::int32_t rows, std::string_view heading) {
  OutputStatement out;
  out.begin();
  out.end();
  out.begin();
  out.put_text(heading);
  out.end();
  for (std::int32_t i = 1; i <= rows; ++i) {
    out.begin();
    out.put_text("[");
    for (std::int32_t j = 1; j <= matrix.columns(); ++j) out.put_integer(matrix.at(i, j));
    out.put_text("]");
    out.end();
  }
}

}  // namespace matris
