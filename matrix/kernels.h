// The kernels of the two products, one set for each kind of processor, and
// the choice among them when the program starts.
#ifndef MATRIS_MATRIX_KERNELS_H_
#define MATRIS_MATRIX_KERNELS_H_

#include <cstdint>
#include <span>
#include <string_view>

namespace matris {

// The two products built for one kind of processor, on column-major blocks
// a (m x k), b (k x p) and a result of m x p, sums wrapping modulo 2^32. Every
// kernel gives the same bits. The products use the last one that the processor
// supports; all are listed for the tests and benchmarks.
struct ProductKernel {
  using Product = void (*)(const std::int32_t* a, const std::int32_t* b, std::int32_t* result,
                           std::int32_t m, std::int32_t k, std::int32_t p);
  std::string_view name;
  bool (*supported)();
  Product multiply;     // cache-blocked; may raise 6763 for its packing space
  Product triple_loop;  // zeroes the result, then accumulates into it
  // The core's peak at this kernel's vector width, for the benchmarks: runs
  // `rounds` rounds of independent multiply-adds and returns their count.
  std::uint64_t (*peak)(std::uint64_t rounds);
};

// The portable kernel first, then any that need a newer processor.
std::span<const ProductKernel> product_kernels();

// The last kernel of the list that the processor supports.
const ProductKernel& fastest_kernel();

}  // namespace matris

#endif  // MATRIS_MATRIX_KERNELS_H_
