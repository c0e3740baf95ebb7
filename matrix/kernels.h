// The kernel of the products, one for each kind of processor, and the choice
// among them when the program starts.
#ifndef MATRIS_MATRIX_KERNELS_H_
#define MATRIS_MATRIX_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace matris {

// The operands of one product: column-major blocks a (m x k), b (k x p) and
// a result of m x p.
struct ProductOperands {
  const std::int32_t* a;
  const std::int32_t* b;
  std::int32_t* result;
  std::int32_t m, k, p;
};

// A product cut into items for several threads: each item writes its own
// block of the result, reads only a and b, and works in the space of the
// thread that runs it, space_words words.
struct PartPlan {
  std::int32_t items = 0;
  std::int32_t item_columns = 0;  // the width of an item's block
  std::size_t space_words = 0;
};

// One product, sums wrapping modulo 2^32, in either form: whole, or cut into
// items. It cannot fail: the space it needs is taken by the caller and handed
// in, and it writes every word of that space before it reads it.
struct KernelProduct {
  // The whole product on one thread, in `space` of space_words(m, k, p)
  // words (null for none).
  void (*run)(const ProductOperands& o, std::uint32_t* space) noexcept;
  std::size_t (*space_words)(std::int32_t m, std::int32_t k, std::int32_t p) noexcept;
  // The cut for `threads` threads, and one item of it.
  PartPlan (*plan)(std::int32_t m, std::int32_t k, std::int32_t p, std::int32_t threads) noexcept;
  void (*item)(const ProductOperands& o, const PartPlan& plan, std::uint32_t* space,
               std::int32_t item) noexcept;
};

// The product built for one kind of processor, cache-blocked through packed
// copies of a and b. Every kernel gives the same bits. The products use the
// last one that the processor supports; all are listed for the tests and
// benchmarks.
struct ProductKernel {
  std::string_view name;
  bool (*supported)();
  KernelProduct multiply;
};

// The blocks of a product cut into items start on multiples of this many
// columns, a multiple of every kernel's tile width (checked where the kernels
// are listed), so that no tile is cut by a boundary.
inline constexpr std::int32_t kColumnsPerStep = 12;

// The portable kernel first, then any that need a newer processor.
std::span<const ProductKernel> product_kernels();

// The last kernel of the list that the processor supports.
const ProductKernel& last_supported_kernel();

}  // namespace matris

#endif  // MATRIS_MATRIX_KERNELS_H_
