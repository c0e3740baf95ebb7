// A product shared among the processor's cores: its columns are cut into
// parts, each computed by the same kernel on a thread of its own.
#ifndef MATRIS_MATRIX_COLUMN_PARTS_H_
#define MATRIS_MATRIX_COLUMN_PARTS_H_

#include <cstdint>

#include "matrix/kernels.h"

namespace matris {

// Below this many multiply-adds a part would not pay for its thread.
inline constexpr std::int64_t kMaddsPerPart = std::int64_t{1} << 22;

// How many parts a product of m x k times k x p is cut into on `cores` cores:
// 1 when it is too small to pay for a second thread. Part boundaries fall on
// multiples of kColumnsPerStep columns.
std::int32_t column_part_count(std::int32_t m, std::int32_t k, std::int32_t p, unsigned cores);

// Runs `product` on a (m x k), b (k x p) and the m x p result as
// column_part_count parts on `cores` cores: the result is bit for bit that of
// one run, since every element is formed by one part alone. The packing space
// of every part is taken before any thread starts; when it cannot be had the
// product runs as one part, and when that part's space cannot be had either,
// 6763 is raised. The threads are started and joined inside this call; a part
// whose thread cannot be started runs on the calling thread.
void run_in_column_parts(const KernelProduct& product, const std::int32_t* a, const std::int32_t* b,
                         std::int32_t* result, std::int32_t m, std::int32_t k, std::int32_t p,
                         unsigned cores);

}  // namespace matris

#endif  // MATRIS_MATRIX_COLUMN_PARTS_H_
