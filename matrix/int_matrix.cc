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
  dim.lower_bound = 1;
  dim.stride = stride;
  matrix.offset -= stride;
  // The byte count is checked before any element is touched, so a product
  // that does not fit 32 bits is never used as a stride.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(dim.extent) *
                                   static_cast<std::uint32_t>(stride));
}

// Calloc: a large block comes zeroed from the system and costs nothing until
// it is written.
std::int32_t* take_block(std::uint32_t bytes) {
  return static_cast<std::int32_t*>(std::calloc(bytes == 0 ? kElementBytes : bytes, 1));
}

}  // namespace

bool matrix_byte_count(std::int32_t rows, std::int32_t columns, std::uint32_t& bytes) {
  const std::uint64_t count = static_cast<std::uint64_t>(rows < 0 ? 0 : rows) *
                              static_cast<std::uint64_t>(columns < 0 ? 0 : columns) * kElementBytes;
  if (count > UINT32_MAX) return false;
  bytes = static_cast<std::uint32_t>(count);
  return true;
}

void allocate_matrix(IntMatrix& matrix, std::int32_t rows, std::int32_t columns) {
  matrix.allocated = false;
  matrix.elements = nullptr;
  matrix.offset = 0;
  const std::int32_t next = set_dimension(matrix, 0, rows, 1);
  set_dimension(matrix, 1, columns, next);
  std::uint32_t bytes = 0;
  if (!matrix_byte_count(matrix.rows(), matrix.columns(), bytes)) {
    raise_runtime_error(ErrorCode::no_matrix_memory, ErrorContext::general);
  }
  matrix.elements = take_block(bytes);
  if (matrix.elements == nullptr) {
    raise_runtime_error(ErrorCode::no_matrix_memory, ErrorContext::general);
  }
  matrix.allocated = true;
}

void release_matrix(IntMatrix& matrix) {
  if (!matrix.allocated) {
    raise_runtime_error(ErrorCode::matrix_not_allocated, ErrorContext::general);
  }
  std::free(matrix.elements);
  matrix.elements = nullptr;
  matrix.allocated = false;
}

MatrixTemporary allocate_temporary(std::int32_t rows, std::int32_t columns) {
  std::uint32_t bytes = 0;
  if (!matrix_byte_count(rows, columns, bytes)) {
    raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  }
  MatrixTemporary temporary{take_block(bytes), rows, columns};
  if (temporary.elements == nullptr) {
    raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  }
  return temporary;
}

void release_temporary(MatrixTemporary& temporary) {
  std::free(temporary.elements);
  temporary.elements = nullptr;
}

}  // namespace matris
