// The core's own peak for the products' kernels: a loop of independent 32-bit
// multiply-adds at each kernel's vector width, which the benchmarks judge the
// kernels against.
#ifndef MATRIS_BENCH_PEAK_LOOPS_H_
#define MATRIS_BENCH_PEAK_LOOPS_H_

#include <cstdint>
#include <string_view>

namespace matris {

// Runs `rounds` rounds of independent multiply-adds and returns their count.
using PeakLoop = std::uint64_t (*)(std::uint64_t rounds);

// The loop at the vector width and with the instructions of the kernel named
// `kernel_name`; null for a name it does not know.
PeakLoop peak_loop_for(std::string_view kernel_name);

}  // namespace matris

#endif  // MATRIS_BENCH_PEAK_LOOPS_H_
