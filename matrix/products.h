// The two products of the program, the whole-matrix product through a
// temporary and the triple loop's product, formed in one step, and the
// display of a result.
#ifndef MATRIS_MATRIX_PRODUCTS_H_
#define MATRIS_MATRIX_PRODUCTS_H_

#include <cstdint>
#include <string_view>

#include "matrix/int_matrix.h"

namespace matris {

// The product of `a` and `b` in a new temporary; raises 6763 when it cannot be
// had. Sums wrap modulo 2^32. The program forms it with the triple loop's in
// both_products; this and triple_loop_product, each alone, are for the tests
// and the benchmarks.
MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b);

// The two products of the dialogue in one step, on the same threads: the
// whole-matrix product in `c`, as forming it in a temporary and copying that
// into `c` gives it, and the triple loop's in `d`, as triple_loop_product
// gives it. The temporary is taken, and held while the products are formed,
// as the whole-matrix product takes it: raises 6763, before `c` or `d` is
// touched, when it cannot be had. The product goes straight into `c`, which
// is neither operand, so the copy would have left the same values there.
void both_products(const IntMatrix& a, const IntMatrix& b, IntMatrix& c, IntMatrix& d);

// Gives `d` the product of `a` and `b` over the extents of the matrices, as
// zeroing it and accumulating every element's terms into it would: `d` has
// the extents of the product. The terms are taken in the blocked kernel's
// order, which gives the same sums modulo 2^32 as any other and runs at
// twice the speed of the loops in the order j, l, i on every core (which
// read the whole of `a` once for every few columns). For the tests and the
// benchmarks, as matrix_product is.
void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d);

// A blank record, the heading, and one row statement per row of the matrix:
// "[", the row's integers, "]".
void print_matrix_rows(const IntMatrix& matrix, std::string_view heading);

}  // namespace matris

#endif  // MATRIS_MATRIX_PRODUCTS_H_
