// The program itself: banner, dimension dialogue, element entry, both
// products, closing pause.
#ifndef MATRIS_MATRIX_MATRIX_PROGRAM_H_
#define MATRIS_MATRIX_MATRIX_PROGRAM_H_

#include <cstdint>

namespace matris {

// The counts of both matrices as the dimension dialogue left them.
struct Dimensions {
  std::int32_t rows_a = 0, cols_a = 0, rows_b = 0, cols_b = 0;
};

// Runs the whole dialogue once; returns the process status, always 0. It is
// open_dialogue followed by complete_dialogue.
int run_matrix_program();

// The banner, then the dimension dialogue: asks for the counts of both
// matrices until the columns of the first equal the rows of the second.
Dimensions open_dialogue();

// The rest of the dialogue for those counts: the matrices, their elements,
// both products and the closing pause. Returns 0.
int complete_dialogue(const Dimensions& counts);

}  // namespace matris

#endif  // MATRIS_MATRIX_MATRIX_PROGRAM_H_
