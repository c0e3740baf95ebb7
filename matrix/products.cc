#include "matrix/products.h"

#include <algorithm>

#include "console/output_statement.h"
#include "console/runtime_error.h"

namespace matris {
namespace {

// 32-bit multiply-add that wraps, computed without signed overflow.
inline std::int32_t wrap_madd(std::int32_t sum, std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) +
                                   static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y));
}

}  // namespace

MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b) {
  if (a.columns() != b.rows()) fatal_termination("");
  MatrixTemporary t = allocate_temporary(a.rows(), b.columns());
  const std::int32_t m = a.rows();
  const std::int32_t inner = a.columns();
  for (std::int32_t k = 1; k <= b.columns(); ++k) {
    for (std::int32_t i = 1; i <= m; ++i) {
      std::int32_t& sum = t.elements[static_cast<std::ptrdiff_t>(k - 1) * m + (i - 1)];
      sum = 0;
      for (std::int32_t l = 1; l <= inner; ++l) sum = wrap_madd(sum, a.at(i, l), b.at(l, k));
    }
  }
  return t;
}

void copy_temporary(const MatrixTemporary& temporary, IntMatrix& c) {
  const std::ptrdiff_t count =
      static_cast<std::ptrdiff_t>(c.rows()) * static_cast<std::ptrdiff_t>(c.columns());
  std::copy(temporary.elements, temporary.elements + count, c.elements);
}

void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d,
                         std::int32_t rows_a, std::int32_t cols_a, std::int32_t cols_b) {
  const std::ptrdiff_t count =
      static_cast<std::ptrdiff_t>(d.rows()) * static_cast<std::ptrdiff_t>(d.columns());
  std::fill(d.elements, d.elements + count, 0);
  for (std::int32_t i = 1; i <= rows_a; ++i) {
    for (std::int32_t j = 1; j <= cols_b; ++j) {
      for (std::int32_t k = 1; k <= cols_a; ++k) d.at(i, j) = wrap_madd(d.at(i, j), a.at(i, k), b.at(k, j));
    }
  }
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
