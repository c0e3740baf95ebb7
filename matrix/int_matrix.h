// Integer matrix storage: column-major matrices indexed from 1, and the bare
// temporary of the whole-matrix product.
#ifndef MATRIS_MATRIX_INT_MATRIX_H_
#define MATRIS_MATRIX_INT_MATRIX_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace matris {

struct MatrixDimension {
  std::int32_t extent = 0;
  std::int32_t stride = 0;
  std::int32_t lower_bound = 1;
};

// A matrix of 32-bit integers, stored column by column. Element (i, j) is at
// offset + i * stride(1) + j * stride(2) of the block.
struct IntMatrix {
  IntMatrix() = default;
  IntMatrix(const IntMatrix&) = delete;
  IntMatrix& operator=(const IntMatrix&) = delete;
  // A run-time error unwinds past matrices that are still allocated; their
  // blocks go back to the heap then.
  ~IntMatrix() { std::free(elements); }

  std::int32_t* elements = nullptr;
  bool allocated = false;
  std::int32_t offset = 0;
  MatrixDimension dims[2];

  std::int32_t rows() const { return dims[0].extent; }
  std::int32_t columns() const { return dims[1].extent; }
  std::ptrdiff_t index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::ptrdiff_t>(offset) + static_cast<std::ptrdiff_t>(i) * dims[0].stride +
           static_cast<std::ptrdiff_t>(j) * dims[1].stride;
  }
  std::int32_t& at(std::int32_t i, std::int32_t j) { return elements[index(i, j)]; }
  std::int32_t at(std::int32_t i, std::int32_t j) const { return elements[index(i, j)]; }
};

// Sets the extents (counts below 1 give 0), strides and offset for `rows` x
// `columns`, and takes a zero-filled block. A block whose byte count does not
// fit in 32 bits, or that the heap refuses, raises 6773.
void allocate_matrix(IntMatrix& matrix, std::int32_t rows, std::int32_t columns);

// Gives the block back; raises 6776 when the matrix is not allocated.
void release_matrix(IntMatrix& matrix);

// The bare block of a product: rows x columns elements, column by column.
struct MatrixTemporary {
  std::int32_t* elements = nullptr;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
};

// Takes a block for `rows` x `columns` (both at least 0); an empty one still
// has a block. Raises 6763 as allocate_matrix raises 6773.
MatrixTemporary allocate_temporary(std::int32_t rows, std::int32_t columns);
void release_temporary(MatrixTemporary& temporary);

// The byte count of rows x columns elements, when it fits in 32 bits.
bool matrix_byte_count(std::int32_t rows, std::int32_t columns, std::uint32_t& bytes);

}  // namespace matris

#endif  // MATRIS_MATRIX_INT_MATRIX_H_
