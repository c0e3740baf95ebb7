#include "matrix/kernels.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "console/runtime_error.h"
#include "matrix/int_matrix.h"

// Builds for x86 processors, 64-bit (Linux) and 32-bit (Windows), choose a
// kernel for the processor at run time by what cpuid says it has; other
// builds keep the portable one alone.
#if defined(__GNUC__) && defined(__x86_64__)
#define MATRIS_KERNELS_X86 64
#elif defined(__GNUC__) && defined(__i386__)
#define MATRIS_KERNELS_X86 32
#else
#define MATRIS_KERNELS_X86 0
#endif

namespace matris {
namespace {

// Wrap-around arithmetic is done on unsigned values, where it is defined; it
// is associative and commutative, so any order of the terms gives the bits of
// the ascending order.
using Word = std::uint32_t;
using Index = std::ptrdiff_t;

// Cache blocking: a kDepth-deep slice of a kRows-row block of `a` stays in
// the second-level cache, a panel of the packed slice of `b` in the first.
constexpr Index kDepth = 256;
constexpr Index kRows = 192;
constexpr Index kColumns = 1536;

// The triple loop's slices of the inner index: as many columns of `a` as
// keep kSliceBytes of it in the second-level cache, and never fewer than
// kSliceDepth.
constexpr Index kSliceBytes = Index{512} * 1024;
constexpr Index kSliceDepth = 8;

// The packing space of the product counts as part of its temporary. Every
// word is written before it is read.
WordBlock take_workspace(Index words) {
  WordBlock space = WordBlock::uninitialised(static_cast<std::size_t>(words) * sizeof(Word));
  if (!space) raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  return space;
}

// The packed words are the unsigned view of the block's signed ones.
Word* words_of(const WordBlock& block) { return reinterpret_cast<Word*>(block.data()); }

Index round_up(Index value, Index step) { return (value + step - 1) / step * step; }

// Copies rows [0, rows) of a kDepth slice of column-major `a` (leading
// dimension lda) into panels of R rows, each row of a panel adjacent; the rows
// past `rows` are zero.
template <int R>
[[gnu::always_inline]] inline void pack_rows(const std::int32_t* a, Index lda, Index rows,
                                             Index depth, Word* out) {
  for (Index first = 0; first < rows; first += R) {
    const Index count = std::min<Index>(R, rows - first);
    for (Index l = 0; l < depth; ++l) {
      const std::int32_t* column = a + first + l * lda;
      for (Index i = 0; i < count; ++i) out[i] = static_cast<Word>(column[i]);
      for (Index i = count; i < R; ++i) out[i] = 0;
      out += R;
    }
  }
}

// Copies columns [0, columns) of a kDepth slice of `b` into panels of C
// columns, the C values of one depth index adjacent; missing columns are zero.
template <int C>
[[gnu::always_inline]] inline void pack_columns(const std::int32_t* b, Index ldb, Index columns,
                                                Index depth, Word* out) {
  for (Index first = 0; first < columns; first += C) {
    const Index count = std::min<Index>(C, columns - first);
    for (Index l = 0; l < depth; ++l) {
      for (Index j = 0; j < count; ++j) out[j] = static_cast<Word>(b[l + (first + j) * ldb]);
      for (Index j = count; j < C; ++j) out[j] = 0;
      out += C;
    }
  }
}

// An R x C tile of the product held in registers over the whole depth, then
// stored (first slice) or added (later slices) into the rows x columns of `c`
// that exist. The rows are V vectors of L lanes; the compiler maps the vector
// type onto the registers of the target, or onto plain words where it has none.
template <int L, int V, int C>
[[gnu::always_inline]] inline void multiply_tile(Index depth, const Word* packed_a,
                                                 const Word* packed_b, std::int32_t* c, Index ldc,
                                                 Index rows, Index columns, bool first_slice) {
  typedef Word Vector __attribute__((vector_size(L * sizeof(Word))));
  // The same vector read from packed words, which need no vector alignment.
  typedef Word Loaded
      __attribute__((vector_size(L * sizeof(Word)), aligned(alignof(Word)), may_alias));
  constexpr int R = L * V;
  Vector sum[C][V] = {};
#pragma GCC unroll 2
  for (Index l = 0; l < depth; ++l) {
    const Loaded* x = reinterpret_cast<const Loaded*>(packed_a + l * R);
    const Word* y = packed_b + l * C;
    for (int j = 0; j < C; ++j) {
      for (int v = 0; v < V; ++v) sum[j][v] += x[v] * y[j];
    }
  }
  if (rows == R && columns == C) {  // a whole tile: stored as vectors
    for (int j = 0; j < C; ++j) {
      for (int v = 0; v < V; ++v) {
        Loaded* const part = reinterpret_cast<Loaded*>(c + j * ldc + Index{v} * L);
        *part = first_slice ? sum[j][v] : *part + sum[j][v];
      }
    }
    return;
  }
  Word tile[C][R];
  std::memcpy(tile, sum, sizeof tile);
  for (Index j = 0; j < columns; ++j) {
    Word* column = reinterpret_cast<Word*>(c + j * ldc);
    for (Index i = 0; i < rows; ++i) column[i] = first_slice ? tile[j][i] : column[i] + tile[j][i];
  }
}

// c = a b for column-major blocks, cache-blocked around a tile of L x V rows
// and C columns.
template <int L, int V, int C>
[[gnu::always_inline]] inline void blocked_product(const std::int32_t* a, const std::int32_t* b,
                                                   std::int32_t* c, Index m, Index k, Index p) {
  constexpr int R = L * V;
  if (m == 0 || p == 0) return;
  if (k == 0) {
    std::fill(c, c + m * p, 0);
    return;
  }
  const Index depth_max = std::min(k, kDepth);
  const WordBlock space_a = take_workspace(round_up(std::min(m, kRows), R) * depth_max);
  const WordBlock space_b = take_workspace(round_up(std::min(p, kColumns), C) * depth_max);
  Word* const packed_a = words_of(space_a);
  Word* const packed_b = words_of(space_b);
  for (Index jc = 0; jc < p; jc += kColumns) {
    const Index columns = std::min(kColumns, p - jc);
    for (Index lc = 0; lc < k; lc += kDepth) {
      const Index depth = std::min(kDepth, k - lc);
      pack_columns<C>(b + lc + jc * k, k, columns, depth, packed_b);
      for (Index ic = 0; ic < m; ic += kRows) {
        const Index rows = std::min(kRows, m - ic);
        pack_rows<R>(a + ic + lc * m, m, rows, depth, packed_a);
        for (Index jr = 0; jr < columns; jr += C) {
          for (Index ir = 0; ir < rows; ir += R) {
            multiply_tile<L, V, C>(depth, packed_a + ir * depth, packed_b + jr * depth,
                                   c + (ic + ir) + (jc + jr) * m, m, std::min<Index>(R, rows - ir),
                                   std::min<Index>(C, columns - jr), lc == 0);
          }
        }
      }
    }
  }
}

// d(i, j) += a(i, l) b(l, j) for the J columns of `d` from j and the K terms
// from l, in the order column, term, row, over every row: J columns take each
// of the K columns of `a` from the first-level cache, and every element takes
// its K terms in ascending l. The rows from i go L at a time.
template <int L, int J, int K>
[[gnu::always_inline]] inline void update_rows(const Word* a_columns, Word* d_columns, Index m,
                                               const Word (&factor)[J][K], Index i) {
  typedef Word Vector __attribute__((vector_size(L * sizeof(Word))));
  typedef Word Loaded
      __attribute__((vector_size(L * sizeof(Word)), aligned(alignof(Word)), may_alias));
  for (; i + L <= m; i += L) {
    Vector x[K];
    for (int t = 0; t < K; ++t) x[t] = *reinterpret_cast<const Loaded*>(a_columns + t * m + i);
    for (int c = 0; c < J; ++c) {
      Loaded* const column = reinterpret_cast<Loaded*>(d_columns + c * m + i);
      Vector sum = *column;
      for (int t = 0; t < K; ++t) sum += x[t] * factor[c][t];
      *column = sum;
    }
  }
  // The last rows in vectors of half the width, down to 4 lanes (no narrower
  // vector, which 32-bit x86 could map onto MMX registers), then one by one.
  if constexpr (L > 4) {
    update_rows<L / 2, J, K>(a_columns, d_columns, m, factor, i);
  } else {
    for (; i < m; ++i) {
      for (int c = 0; c < J; ++c) {
        Word sum = d_columns[c * m + i];
        for (int t = 0; t < K; ++t) sum += a_columns[t * m + i] * factor[c][t];
        d_columns[c * m + i] = sum;
      }
    }
  }
}

// The same over every row of the J columns from j, with the factors of b.
template <int L, int J, int K>
[[gnu::always_inline]] inline void update_columns(const std::int32_t* a, const std::int32_t* b,
                                                  std::int32_t* d, Index m, Index k, Index j,
                                                  Index l) {
  Word factor[J][K];
  for (int c = 0; c < J; ++c) {
    for (int t = 0; t < K; ++t) factor[c][t] = static_cast<Word>(b[l + t + (j + c) * k]);
  }
  update_rows<L, J, K>(reinterpret_cast<const Word*>(a + l * m), reinterpret_cast<Word*>(d + j * m),
                       m, factor, 0);
}

// d = 0, then d(i, j) += a(i, l) b(l, j) in the order j, l, i: every loop walks
// memory with stride 1, and each element still takes its terms in ascending l.
// The j go J and the l K at a time (update_columns). The l are taken in
// slices, ascending, so that the columns of `a` that every column of `d` runs
// over come from the second-level cache, not from memory.
template <int L, int J, int K>
[[gnu::always_inline]] inline void accumulate_triple_loop(const std::int32_t* a,
                                                          const std::int32_t* b, std::int32_t* d,
                                                          Index m, Index k, Index p) {
  std::fill(d, d + m * p, 0);
  if (m == 0) return;  // the loops would still turn over every column
  const Index slice = std::max<Index>(kSliceDepth, kSliceBytes / (std::max<Index>(m, 1) * 4));
  for (Index first = 0; first < k; first += slice) {
    const Index last = std::min(first + slice, k);
    Index j = 0;
    for (; j + J <= p; j += J) {
      Index l = first;
      for (; l + K <= last; l += K) update_columns<L, J, K>(a, b, d, m, k, j, l);
      for (; l < last; ++l) update_columns<L, J, 1>(a, b, d, m, k, j, l);
    }
    for (; j < p; ++j) {
      Index l = first;
      for (; l + K <= last; l += K) update_columns<L, 1, K>(a, b, d, m, k, j, l);
      for (; l < last; ++l) update_columns<L, 1, 1>(a, b, d, m, k, j, l);
    }
  }
}

// The core's own peak for L-lane 32-bit multiply-adds: `rounds` rounds of
// kPeakChains multiplies and adds that depend on nothing but the round before.
// The multiplier is read afresh each round from memory the compiler may not
// trust, so that it cannot hoist the products out of the loop or fold them.
// Returns the multiply-adds done.
constexpr int kPeakChains = 6;

template <int L>
[[gnu::always_inline]] inline std::uint64_t peak_loop(std::uint64_t rounds) {
  typedef Word Vector __attribute__((vector_size(L * sizeof(Word))));
  volatile Vector multiplier = {};
  Vector y[kPeakChains];
  Vector sum[kPeakChains] = {};
  for (int r = 0; r < kPeakChains; ++r) y[r] = multiplier + static_cast<Word>(2 * r + 3);
  for (std::uint64_t t = 0; t < rounds; ++t) {
    const Vector x = multiplier;
    for (int r = 0; r < kPeakChains; ++r) sum[r] += x * y[r];
  }
  for (int r = 1; r < kPeakChains; ++r) sum[0] += sum[r];
  multiplier = sum[0];
  return rounds * kPeakChains * L;
}

// The three loops of a kernel built for one kind of processor: the shared
// templates with the instructions of `isa`, the tiles of its table entry
// (L lanes; V vectors by C columns for the blocked product, J columns by K
// terms for the triple loop).
#define MATRIS_KERNEL_BUILD(Name, isa)                                                            \
  template <int L, int V, int C, int J, int K>                                                    \
  struct Name {                                                                                   \
    [[gnu::target(isa)]] static void multiply(const std::int32_t* a, const std::int32_t* b,       \
                                              std::int32_t* c, std::int32_t m, std::int32_t k,    \
                                              std::int32_t p) {                                   \
      blocked_product<L, V, C>(a, b, c, m, k, p);                                                 \
    }                                                                                             \
    [[gnu::target(isa)]] static void triple_loop(const std::int32_t* a, const std::int32_t* b,    \
                                                 std::int32_t* d, std::int32_t m, std::int32_t k, \
                                                 std::int32_t p) {                                \
      accumulate_triple_loop<L, J, K>(a, b, d, m, k, p);                                          \
    }                                                                                             \
    [[gnu::target(isa)]] static std::uint64_t peak(std::uint64_t rounds) {                        \
      return peak_loop<L>(rounds);                                                                \
    }                                                                                             \
  }

// The portable kernel: the compiler's own vectors for the build's baseline.
template <int L, int V, int C, int J, int K>
struct Portable {
  static void multiply(const std::int32_t* a, const std::int32_t* b, std::int32_t* c,
                       std::int32_t m, std::int32_t k, std::int32_t p) {
    blocked_product<L, V, C>(a, b, c, m, k, p);
  }
  static void triple_loop(const std::int32_t* a, const std::int32_t* b, std::int32_t* d,
                          std::int32_t m, std::int32_t k, std::int32_t p) {
    accumulate_triple_loop<L, J, K>(a, b, d, m, k, p);
  }
  static std::uint64_t peak(std::uint64_t rounds) { return peak_loop<L>(rounds); }
};

template <typename Build>
constexpr ProductKernel kernel(std::string_view name, bool (*supported)()) {
  return {name, supported, Build::multiply, Build::triple_loop, Build::peak};
}

bool always() { return true; }

#if MATRIS_KERNELS_X86
MATRIS_KERNEL_BUILD(Sse2, "sse2");
MATRIS_KERNEL_BUILD(Sse41, "sse4.1");
MATRIS_KERNEL_BUILD(Avx2, "avx2");
MATRIS_KERNEL_BUILD(Avx512, "avx512f");

// Each build lists the kernels that its processors can have.
[[maybe_unused]] bool has_sse2() { return __builtin_cpu_supports("sse2"); }
[[maybe_unused]] bool has_sse41() { return __builtin_cpu_supports("sse4.1"); }
[[maybe_unused]] bool has_avx2() { return __builtin_cpu_supports("avx2"); }
[[maybe_unused]] bool has_avx512() { return __builtin_cpu_supports("avx512f"); }
#endif

// The tiles fit the vector registers: 16 (32 with AVX-512) on x86-64, 8 on
// 32-bit x86, where the baseline has no vector registers at all.
constexpr ProductKernel kKernels[] = {
#if MATRIS_KERNELS_X86 == 64
    kernel<Portable<4, 2, 4, 2, 2>>("portable", always),  // SSE2, part of x86-64
    kernel<Sse41<4, 3, 4, 4, 2>>("sse4.1", has_sse41),
    kernel<Avx2<8, 2, 6, 4, 2>>("avx2", has_avx2),
    kernel<Avx512<16, 2, 12, 4, 4>>("avx512", has_avx512),
#elif MATRIS_KERNELS_X86 == 32
    kernel<Portable<4, 1, 2, 1, 1>>("portable", always),
    kernel<Sse2<4, 1, 4, 2, 2>>("sse2", has_sse2),
    kernel<Sse41<4, 1, 6, 4, 2>>("sse4.1", has_sse41),
    kernel<Avx2<8, 1, 6, 4, 2>>("avx2", has_avx2),
#else
    kernel<Portable<4, 2, 4, 2, 2>>("portable", always),
#endif
};

}  // namespace

std::span<const ProductKernel> product_kernels() { return kKernels; }

const ProductKernel& fastest_kernel() {
  static const ProductKernel& fastest =
      *std::find_if(std::rbegin(kKernels), std::rend(kKernels),
                    [](const ProductKernel& k) { return k.supported(); });
  return fastest;
}

}  // namespace matris
