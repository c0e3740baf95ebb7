// The kernels of the two products, one set for each kind of processor, and
// the choice among them when the program starts.
#ifndef MATRIS_MATRIX_KERNELS_H_
#define MATRIS_MATRIX_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace matris {

// One product on column-major blocks a (m x k), b (k x p) and a result of
// m x p, sums wrapping modulo 2^32. It cannot fail: the packing space it
// needs, space_words(m, k, p) 32-bit words (0 for none), is taken by the
// caller and handed in as `space`, every word of which it writes before it
// reads it.
struct KernelProduct {
  using Run = void (*)(const std::int32_t* a, const std::int32_t* b, std::int32_t* result,
                       std::int32_t m, std::int32_t k, std::int32_t p,
                       std::uint32_t* space) noexcept;
  using SpaceWords = std::size_t (*)(std::int32_t m, std::int32_t k, std::int32_t p) noexcept;
  Run run;
  SpaceWords space_words;
};

// The two products built for one kind of processor. Every kernel gives the
// same bits. The products use the last one that the processor supports; all
// are listed for the tests and benchmarks.
struct ProductKernel {
  std::string_view name;
  bool (*supported)();
  KernelProduct multiply;     // cache-blocked through packed copies of a and b
  KernelProduct triple_loop;  // zeroes the result, then accumulates into it; no space
};

// Part boundaries of a product cut among threads fall on multiples of this
// many columns, a multiple of every kernel's tile width (checked where the
// kernels are listed), so that no tile is cut by a boundary.
inline constexpr std::int32_t kColumnsPerStep = 12;

// The portable kernel first, then any that need a newer processor.
std::span<const ProductKernel> product_kernels();

// The last kernel of the list that the processor supports.
const ProductKernel& last_supported_kernel();

}  // namespace matris

#endif  // MATRIS_MATRIX_KERNELS_H_
