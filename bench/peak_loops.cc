#include "bench/peak_loops.h"

namespace matris {
namespace {

using Word = std::uint32_t;

// `rounds` rounds of kPeakChains multiplies and adds that depend on nothing
// but the round before. The multiplier is read afresh each round from memory
// the compiler may not trust, so that it cannot hoist the products out of the
// loop or fold them.
constexpr int kPeakChains = 6;

template <int L>
[[gnu::always_inline]] inline std::uint64_t peak_rounds(std::uint64_t rounds) {
  typedef Word Vector __attribute__((vector_size(L * sizeof(Word))));
  volatile Vector multiplier = {};
  Vector y[kPeakChains];
  Vector sum[kPeakChains] = {};
  for (int r = 0; r < kPeakChains; ++r) y[r] = multiplier + static_cast<Word>(2 * r + 3);
  for (std::uint64_t t = 0; t < rounds; ++t) {
    const Vector x = multiplier;
    // Unrolled at every optimisation level, so that the sums stay in
    // registers and no round waits for the last one's stores.
#pragma GCC unroll 6
    for (int r = 0; r < kPeakChains; ++r) sum[r] += x * y[r];
  }
  for (int r = 1; r < kPeakChains; ++r) sum[0] += sum[r];
  multiplier = sum[0];
  return rounds * kPeakChains * L;
}

std::uint64_t portable(std::uint64_t rounds) { return peak_rounds<4>(rounds); }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target("sse2")]] std::uint64_t sse2(std::uint64_t rounds) { return peak_rounds<4>(rounds); }
[[gnu::target("sse4.1")]] std::uint64_t sse41(std::uint64_t rounds) {
  return peak_rounds<4>(rounds);
}
[[gnu::target("avx2")]] std::uint64_t avx2(std::uint64_t rounds) { return peak_rounds<8>(rounds); }
[[gnu::target("avx512f")]] std::uint64_t avx512(std::uint64_t rounds) {
  return peak_rounds<16>(rounds);
}
#define MATRIS_PEAK_X86 1
#endif

}  // namespace

PeakLoop peak_loop_for(std::string_view kernel_name) {
  if (kernel_name == "portable") return portable;
#ifdef MATRIS_PEAK_X86
  if (kernel_name == "sse2") return sse2;
  if (kernel_name == "sse4.1") return sse41;
  if (kernel_name == "avx2") return avx2;
  if (kernel_name == "avx512") return avx512;
#endif
  return nullptr;
}

}  // namespace matris
