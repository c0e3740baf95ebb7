// Integer matrix storage: column-major matrices indexed from 1, the bare
// temporary of the whole-matrix product, and the heap block that both own.
#ifndef MATRIS_MATRIX_INT_MATRIX_H_
#define MATRIS_MATRIX_INT_MATRIX_H_

#include <cstddef>
#include <cstdint>

namespace matris {

// A block of 32-bit words on the heap, owned by one object at a time and
// given back to the heap when its owner goes out of scope, also when a
// run-time error unwinds past it.
class WordBlock {
 public:
  WordBlock() = default;
  // Take `bytes` bytes (4 when `bytes` is 0, so that any request has a block
  // of its own), filled with zeros or left as the heap gives them; the block
  // is empty when the heap refuses.
  static WordBlock zeroed(std::size_t bytes);
  static WordBlock uninitialised(std::size_t bytes);
  WordBlock(WordBlock&& other) noexcept : words_(other.words_) { other.words_ = nullptr; }
  WordBlock& operator=(WordBlock&& other) noexcept;
  ~WordBlock() { reset(); }

  std::int32_t* data() const { return words_; }
  explicit operator bool() const { return words_ != nullptr; }
  // Gives the block back now; the block is empty afterwards.
  void reset();

 private:
  explicit WordBlock(void* words) : words_(static_cast<std::int32_t*>(words)) {}

  std::int32_t* words_ = nullptr;
};

struct MatrixDimension {
  std::int32_t extent = 0;
  std::int32_t stride = 0;
};

// A matrix of 32-bit integers, stored column by column. Element (i, j) is at
// offset + i * stride(1) + j * stride(2) of the block. The matrix is allocated
// while it holds a block: even an empty one has a block of its own.
struct IntMatrix {
  WordBlock block;
  std::int32_t offset = 0;
  MatrixDimension dims[2];

  std::int32_t* elements() const { return block.data(); }
  std::int32_t rows() const { return dims[0].extent; }
  std::int32_t columns() const { return dims[1].extent; }
  std::ptrdiff_t index(std::int32_t i, std::int32_t j) const {
    return static_cast<std::ptrdiff_t>(offset) + static_cast<std::ptrdiff_t>(i) * dims[0].stride +
           static_cast<std::ptrdiff_t>(j) * dims[1].stride;
  }
  std::int32_t& at(std::int32_t i, std::int32_t j) { return elements()[index(i, j)]; }
  std::int32_t at(std::int32_t i, std::int32_t j) const { return elements()[index(i, j)]; }
};

// Sets the extents (counts below 1 give 0), strides and offset for `rows` x
// `columns`, and takes a zero-filled block. A block whose byte count does not
// fit in 32 bits, or that the heap refuses, raises 6773.
void allocate_matrix(IntMatrix& matrix, std::int32_t rows, std::int32_t columns);

// Gives the block back; raises 6776 when the matrix is not allocated.
void release_matrix(IntMatrix& matrix);

// The bare block of a product: rows x columns elements, column by column.
struct MatrixTemporary {
  WordBlock block;
  std::int32_t rows = 0;
  std::int32_t columns = 0;

  std::int32_t* elements() const { return block.data(); }
};

// Takes a block for `rows` x `columns` (both at least 0), its elements left
// as the heap gives them: the product writes every one before anything reads
// it. An empty one still has a block. Raises 6763 as allocate_matrix raises
// 6773.
MatrixTemporary allocate_temporary(std::int32_t rows, std::int32_t columns);
void release_temporary(MatrixTemporary& temporary);

// The byte count of rows x columns elements, when it fits in 32 bits.
bool matrix_byte_count(std::int32_t rows, std::int32_t columns, std::uint32_t& bytes);

// Runs body(i) for i from `first` to `last`, not at all when last < first.
// The counter is wider than the bounds, so a turn at 2147483647 is the last.
template <typename Body>
void for_each_index(std::int32_t first, std::int32_t last, Body&& body) {
  for (std::int64_t i = first; i <= last; ++i) body(static_cast<std::int32_t>(i));
}

}  // namespace matris

#endif  // MATRIS_MATRIX_INT_MATRIX_H_
