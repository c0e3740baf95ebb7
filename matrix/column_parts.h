// A product shared among the processor's cores: its columns are cut into
// parts, each computed by the same kernel on a thread of its own.
#ifndef MATRIS_MATRIX_COLUMN_PARTS_H_
#define MATRIS_MATRIX_COLUMN_PARTS_H_

#include <cstdint>

#include "matrix/kernels.h"

namespace matris {

// Below this many multiply-adds a part would not pay for its thread.
inline constexpr std::int64_t kMaddsPerPart = std::int64_t{1} << 22;

// Part boundaries fall on multiples of this many columns, a multiple of
// every kernel's tile width.
inline constexpr std::int32_t kColumnsPerStep = 12;

// How many parts a product of m x k times k x p is cut into on `cores` cores:
// 1 when it is too small to pay for a second thread.
std::int32_t column_part_count(std::int32_t m, std::int32_t k, std::int32_t p, unsigned cores);

// Runs `product` on a (m x k), b (k x p) and the m x p result as
// column_part_count parts over the usable cores: the result is bit for bit
// that of one call, since every element is formed by one part alone. The
// threads are started and joined inside this call. A part whose thread cannot
// be started, or that fails (the calling thread's own part too), runs again on
// the calling thread once the others are done, so that an error is raised
// here, as one call raises it, only when the part fails alone as well.
void run_in_column_parts(ProductKernel::Product product, const std::int32_t* a,
                         const std::int32_t* b, std::int32_t* result, std::int32_t m,
                         std::int32_t k, std::int32_t p);

}  // namespace matris

#endif  // MATRIS_MATRIX_COLUMN_PARTS_H_
