#include "matrix/int_matrix.h"

#include <cstdlib>

#include "console/runtime_error.h"

namespace matris {
namespace {

constexpr std::uint64_t kElementBytes = 4;

// Bounds of one dimension with lower bound 1; returns the next stride.
std::int32_t set_dimension(IntMatrix& matrix, int d, std::int32_t upper, std::int32_t stride) {
  MatrixDimension& dim = matrix.dims[d];
  dim.extent = upper >= 1 ? upper : 0;
  dim.stride = stride;
  matrix.offset -= stride;
  // The byte count is checked before any element is touched, so a product
  // that does not fit 32 bits is never used as a stride.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(dim.extent) *
                                   static_cast<std::uint32_t>(stride));
}

}  // namespace

// Calloc: a large block comes zeroed from the system and costs nothing until
// it is written.
WordBlock WordBlock::zeroed(std::size_t bytes) {
  return WordBlock(std::calloc(bytes == 0 ? kElementBytes : bytes, 1));
}

WordBlock WordBlock::uninitialised(std::size_t bytes) {
  return WordBlock(std::malloc(bytes == 0 ? kElementBytes : bytes));
}

WordBlock& WordBlock::operator=(WordBlock&& other) noexcept {
  if (this != &other) {
    reset();
    words_ = other.words_;
    other.words_ = nullptr;
  }
  return *this;
}

void WordBlock::reset() {
  std::free(words_);
  words_ = nullptr;
}

bool matrix_byte_count(std::int32_t rows, std::int32_t columns, std::uint32_t& bytes) {
  const std::uint64_t count = static_cast<std::uint64_t>(rows < 0 ? 0 : rows) *
                              static_cast<std::uint64_t>(columns < 0 ? 0 : columns) * kElementBytes;
  if (count > UINT32_MAX) return false;
  bytes = static_cast<std::uint32_t>(count);
  return true;
}

void allocate_matrix(IntMatrix& matrix, std::int32_t rows, std::int32_t columns) {
  matrix.block.reset();
  matrix.offset = 0;
  const std::int32_t next = set_dimension(matrix, 0, rows, 1);
  set_dimension(matrix, 1, columns, next);
  std::uint32_t bytes = 0;
  if (!matrix_byte_count(matrix.rows(), matrix.columns(), bytes)) {
    raise_runtime_error(ErrorCode::no_matrix_memory, ErrorContext::general);
  }
  matrix.block = WordBlock::zeroed(bytes);
  if (!matrix.block) raise_runtime_error(ErrorCode::no_matrix_memory, ErrorContext::general);
}

void release_matrix(IntMatrix& matrix) {
  if (!matrix.block) raise_runtime_error(ErrorCode::matrix_not_allocated, ErrorContext::general);
  matrix.block.reset();
}

MatrixTemporary allocate_temporary(std::int32_t rows, std::int32_t columns) {
  std::uint32_t bytes = 0;
  if (!matrix_byte_count(rows, columns, bytes)) {
    raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  }
  MatrixTemporary temporary{WordBlock::uninitialised(bytes), rows, columns};
  if (!temporary.block) raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  return temporary;
}

void release_temporary(MatrixTemporary& temporary) { temporary.block.reset(); }

}  // namespace matris
