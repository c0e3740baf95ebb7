// The two products of the program, the whole-matrix product through a
// temporary and the explicit triple loop, and the display of a result.
#ifndef MATRIS_MATRIX_PRODUCTS_H_
#define MATRIS_MATRIX_PRODUCTS_H_

#include <cstdint>
#include <string_view>

#include "matrix/int_matrix.h"

namespace matris {

// The product of `a` and `b` in a new temporary; raises 6763 when it cannot be
// had. Sums wrap modulo 2^32.
MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b);

// Copies the temporary into `c` (of the same extents) in storage order.
void copy_temporary(const MatrixTemporary& temporary, IntMatrix& c);

// Zeroes `d` and accumulates the product of `a` and `b` into it, element by
// element, over the extents of the matrices; `d` has the extents of the
// product.
void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d);

// A blank record, the heading, and one row statement per row of the matrix:
// "[", the row's integers, "]".
void print_matrix_rows(const IntMatrix& matrix, std::string_view heading);

}  // namespace matris

#endif  // MATRIS_MATRIX_PRODUCTS_H_
