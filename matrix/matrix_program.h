// The program itself: banner, dimension dialogue, element entry, both
// products, closing pause.
#ifndef MATRIS_MATRIX_MATRIX_PROGRAM_H_
#define MATRIS_MATRIX_MATRIX_PROGRAM_H_

#include <cstdint>

namespace matris {

// Runs the whole dialogue once; returns the process status, always 0.
int run_matrix_program();

// Takes the four matrices, asks for the elements of A and B, forms and prints
// both products, and releases the matrices.
void multiply_matrices(std::int32_t rows_a, std::int32_t cols_a, std::int32_t rows_b,
                       std::int32_t cols_b);

}  // namespace matris

#endif  // MATRIS_MATRIX_MATRIX_PROGRAM_H_
