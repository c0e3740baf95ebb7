// A product shared among the processor's cores: cut into items, which
// threads of its own take in turn.
#ifndef MATRIS_MATRIX_COLUMN_PARTS_H_
#define MATRIS_MATRIX_COLUMN_PARTS_H_

#include <cstdint>
#include <span>

#include "matrix/kernels.h"
#include "platform/thread_crew.h"

namespace matris {

// Below this many multiply-adds a thread would not pay for its start.
inline constexpr std::int64_t kMaddsPerPart = std::int64_t{1} << 22;

// How many threads a product of m x k times k x p is shared among on `cores`
// cores: 1 when it is too small to pay for a second thread, and never more
// than its steps of kColumnsPerStep columns.
std::int32_t column_part_count(std::int32_t m, std::int32_t k, std::int32_t p, unsigned cores);

// Runs `product` on each of `operands`, all of one shape, on the
// column_part_count threads of one of them, as one step: the items of all of
// them are taken in turn by the calling thread and members of `crew`. Each result is bit for bit
// that of one run, since every element is formed by one item alone. The
// threads' spaces are taken before any thread starts; when they cannot be
// had the products run whole on the calling thread, one after the other, and
// when the space of that run cannot be had either, 6763 is raised before any
// is formed. Every item is done when this returns, the crew's members parked
// again; the items of a member that cannot be started are done by the others.
void run_in_column_parts(const KernelProduct& product, std::span<const ProductOperands> operands,
                         unsigned cores, ThreadCrew& crew);

// The same for one product.
inline void run_in_column_parts(const KernelProduct& product, const ProductOperands& o,
                                unsigned cores, ThreadCrew& crew) {
  run_in_column_parts(product, std::span<const ProductOperands>(&o, 1), cores, crew);
}

}  // namespace matris

#endif  // MATRIS_MATRIX_COLUMN_PARTS_H_
