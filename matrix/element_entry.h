// Element entry: every element of a matrix asked for with its own row and
// column prompt, row by row.
#ifndef MATRIS_MATRIX_ELEMENT_ENTRY_H_
#define MATRIS_MATRIX_ELEMENT_ENTRY_H_

#include <string_view>

#include "matrix/int_matrix.h"

namespace matris {

// Prints the heading, then for each row i and column j of the matrix (from 1)
// the prompt and one input statement into element (i, j).
void enter_matrix_elements(IntMatrix& matrix, std::string_view heading);

}  // namespace matris

#endif  // MATRIS_MATRIX_ELEMENT_ENTRY_H_
