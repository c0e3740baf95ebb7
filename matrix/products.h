// The two products of the program, the whole-matrix product through a
// temporary and the explicit triple loop, and the display of a result.
#ifndef MATRIS_MATRIX_PRODUCTS_H_
#define MATRIS_MATRIX_PRODUCTS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "matrix/int_matrix.h"

namespace matris {

// The product of `a` and `b` in a new temporary; raises 6763 when it cannot be
// had. Sums wrap modulo 2^32.
MatrixTemporary matrix_product(const IntMatrix& a, const IntMatrix& b);

// Copies the temporary into `c` (of the same extents) in storage order.
void copy_temporary(const MatrixTemporary& temporary, IntMatrix& c);

// Zeroes `d` and accumulates the product of `a` and `b` into it, element by
// element; the loops run over the dimensions as typed.
void triple_loop_product(const IntMatrix& a, const IntMatrix& b, IntMatrix& d, std::int32_t rows_a,
                         std::int32_t cols_a, std::int32_t cols_b);

// A blank record, the heading, and one row statement per row: "[", the row's
// integers, "]".
void print_matrix_rows(const IntMatrix& matrix, std::int32_t rows, std::string_view heading);

// The two products built for one kind of processor, on column-major blocks
// a (m x k), b (k x p) and a result of m x p, sums wrapping modulo 2^32. Every
// kernel gives the same bits. The products above use the last one that the
// processor supports; all are listed for the tests and benchmarks.
struct ProductKernel {
  using Product = void (*)(const std::int32_t* a, const std::int32_t* b, std::int32_t* result,
                           std::int32_t m, std::int32_t k, std::int32_t p);
  std::string_view name;
  bool (*supported)();
  Product multiply;     // cache-blocked; may raise 6763 for its packing space
  Product triple_loop;  // zeroes the result, then accumulates into it
};

// The portable kernel first, then any that need a newer processor.
std::span<const ProductKernel> product_kernels();

}  // namespace matris

#endif  // MATRIS_MATRIX_PRODUCTS_H_
