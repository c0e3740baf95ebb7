#include "matrix/kernels.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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
// is associative and commutative, so any order of the terms, and any order of
// the loops below, gives the bits of the ascending order. The orders are
// chosen for the caches alone.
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

// The shapes of a kernel's tiles, which fit its vector registers.
struct TileShape {
  int lanes;           // 32-bit lanes of one vector
  int row_vectors;     // blocked product: a tile's rows, in vectors of `lanes`
  int tile_columns;    // blocked product: a tile's columns
  int update_columns;  // triple loop: the result's columns updated in one pass over the rows
  int update_terms;    // triple loop: the terms of each of them taken in that pass
};

constexpr Index round_up(Index value, Index step) { return (value + step - 1) / step * step; }

// The packed slice of `b` starts on a line of the cache, as the space does.
constexpr Index kLineWords = 16;

// The blocked product's packing space: a kRows-row block of `a` and a
// kColumns-column panel of `b`, each kDepth deep at most.
template <TileShape S>
std::size_t blocked_space_words(std::int32_t m, std::int32_t k, std::int32_t p) noexcept {
  if (m <= 0 || k <= 0 || p <= 0) return 0;
  const Index depth = std::min<Index>(k, kDepth);
  const Index rows = round_up(std::min<Index>(m, kRows), Index{S.lanes} * S.row_vectors);
  const Index columns = round_up(std::min<Index>(p, kColumns), S.tile_columns);
  return static_cast<std::size_t>(round_up(rows * depth, kLineWords) + columns * depth);
}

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
#pragma GCC unroll 16
    for (int j = 0; j < C; ++j) {
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) sum[j][v] += x[v] * y[j];
    }
  }
  if (rows == R && columns == C) {  // a whole tile: stored as vectors
#pragma GCC unroll 16
    for (int j = 0; j < C; ++j) {
#pragma GCC unroll 4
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
// and C columns, packing into `space` (blocked_space_words).
template <TileShape S>
[[gnu::always_inline]] inline void blocked_product(const std::int32_t* a, const std::int32_t* b,
                                                   std::int32_t* c, Index m, Index k, Index p,
                                                   Word* space) {
  constexpr int L = S.lanes, V = S.row_vectors, C = S.tile_columns;
  constexpr int R = L * V;
  if (m == 0 || p == 0) return;
  if (k == 0) {
    std::fill(c, c + m * p, 0);
    return;
  }
  const Index depth_max = std::min(k, kDepth);
  Word* const packed_a = space;
  Word* const packed_b = space + round_up(round_up(std::min(m, kRows), R) * depth_max, kLineWords);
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
// of the K columns of `a` from the first-level cache. The rows from i go L at
// a time.
template <int L, int J, int K>
[[gnu::always_inline]] inline void update_rows(const Word* a_columns, Word* d_columns, Index m,
                                               const Word (&factor)[J][K], Index i) {
  typedef Word Vector __attribute__((vector_size(L * sizeof(Word))));
  typedef Word Loaded
      __attribute__((vector_size(L * sizeof(Word)), aligned(alignof(Word)), may_alias));
  for (; i + L <= m; i += L) {
    Vector x[K];
#pragma GCC unroll 8
    for (int t = 0; t < K; ++t) x[t] = *reinterpret_cast<const Loaded*>(a_columns + t * m + i);
#pragma GCC unroll 8
    for (int c = 0; c < J; ++c) {
      Loaded* const column = reinterpret_cast<Loaded*>(d_columns + c * m + i);
      Vector sum = *column;
#pragma GCC unroll 8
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
// memory with stride 1. The j go J and the l K at a time (update_columns). The
// l are taken in slices, so that the columns of `a` that every column of `d`
// runs over come from the second-level cache, not from memory.
template <TileShape S>
[[gnu::always_inline]] inline void accumulate_triple_loop(const std::int32_t* a,
                                                          const std::int32_t* b, std::int32_t* d,
                                                          Index m, Index k, Index p) {
  constexpr int L = S.lanes, J = S.update_columns, K = S.update_terms;
  std::fill(d, d + m * p, 0);
  if (m == 0) return;  // the loops would still turn over every column
  const Index slice = std::max<Index>(kSliceDepth, kSliceBytes / (m * Index{sizeof(Word)}));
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

// The two products of a kernel built for one kind of processor: the shared
// templates with the instructions of `isa` and the tiles of `S`.
#define MATRIS_KERNEL_BUILD(Name, isa)                                                            \
  template <TileShape S>                                                                          \
  struct Name {                                                                                   \
    [[gnu::target(isa)]] static void multiply(const std::int32_t* a, const std::int32_t* b,       \
                                              std::int32_t* c, std::int32_t m, std::int32_t k,    \
                                              std::int32_t p, Word* space) noexcept {             \
      blocked_product<S>(a, b, c, m, k, p, space);                                                \
    }                                                                                             \
    [[gnu::target(isa)]] static void triple_loop(const std::int32_t* a, const std::int32_t* b,    \
                                                 std::int32_t* d, std::int32_t m, std::int32_t k, \
                                                 std::int32_t p, Word*) noexcept {                \
      accumulate_triple_loop<S>(a, b, d, m, k, p);                                                \
    }                                                                                             \
  }

// The portable kernel: the compiler's own vectors for the build's baseline.
template <TileShape S>
struct Portable {
  static void multiply(const std::int32_t* a, const std::int32_t* b, std::int32_t* c,
                       std::int32_t m, std::int32_t k, std::int32_t p, Word* space) noexcept {
    blocked_product<S>(a, b, c, m, k, p, space);
  }
  static void triple_loop(const std::int32_t* a, const std::int32_t* b, std::int32_t* d,
                          std::int32_t m, std::int32_t k, std::int32_t p, Word*) noexcept {
    accumulate_triple_loop<S>(a, b, d, m, k, p);
  }
};

std::size_t no_space(std::int32_t, std::int32_t, std::int32_t) noexcept { return 0; }

template <template <TileShape> class Build, TileShape S>
constexpr ProductKernel kernel(std::string_view name, bool (*supported)()) {
  static_assert(kColumnsPerStep % S.tile_columns == 0 && kColumnsPerStep % S.update_columns == 0,
                "a part of the columns must hold whole tiles");
  return {name,
          supported,
          {Build<S>::multiply, blocked_space_words<S>},
          {Build<S>::triple_loop, no_space}};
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
// 32-bit x86, where the baseline has no vector registers at all. A tile of
// the blocked product holds lanes x row_vectors x tile_columns sums, the
// triple loop's pass update_columns x update_terms factors and the vectors
// of update_terms columns of `a`.
constexpr ProductKernel kKernels[] = {
#if MATRIS_KERNELS_X86 == 64
    // SSE2, part of x86-64
    kernel<Portable, TileShape{.lanes = 4,
                               .row_vectors = 2,
                               .tile_columns = 4,
                               .update_columns = 2,
                               .update_terms = 2}>("portable", always),
    kernel<Sse41, TileShape{.lanes = 4,
                            .row_vectors = 3,
                            .tile_columns = 4,
                            .update_columns = 4,
                            .update_terms = 2}>("sse4.1", has_sse41),
    kernel<Avx2, TileShape{.lanes = 8,
                           .row_vectors = 2,
                           .tile_columns = 6,
                           .update_columns = 4,
                           .update_terms = 2}>("avx2", has_avx2),
    kernel<Avx512, TileShape{.lanes = 16,
                             .row_vectors = 2,
                             .tile_columns = 12,
                             .update_columns = 4,
                             .update_terms = 4}>("avx512", has_avx512),
#elif MATRIS_KERNELS_X86 == 32
    kernel<Portable, TileShape{.lanes = 4,
                               .row_vectors = 1,
                               .tile_columns = 2,
                               .update_columns = 1,
                               .update_terms = 1}>("portable", always),
    kernel<Sse2, TileShape{.lanes = 4,
                           .row_vectors = 1,
                           .tile_columns = 4,
                           .update_columns = 2,
                           .update_terms = 2}>("sse2", has_sse2),
    kernel<Sse41, TileShape{.lanes = 4,
                            .row_vectors = 1,
                            .tile_columns = 6,
                            .update_columns = 4,
                            .update_terms = 2}>("sse4.1", has_sse41),
    kernel<Avx2, TileShape{.lanes = 8,
                           .row_vectors = 1,
                           .tile_columns = 6,
                           .update_columns = 4,
                           .update_terms = 2}>("avx2", has_avx2),
#else
    kernel<Portable, TileShape{.lanes = 4,
                               .row_vectors = 2,
                               .tile_columns = 4,
                               .update_columns = 2,
                               .update_terms = 2}>("portable", always),
#endif
};

}  // namespace

std::span<const ProductKernel> product_kernels() { return kKernels; }

const ProductKernel& last_supported_kernel() {
  static const ProductKernel& chosen =
      *std::find_if(std::rbegin(kKernels), std::rend(kKernels),
                    [](const ProductKernel& k) { return k.supported(); });
  return chosen;
}

}  // namespace matris
