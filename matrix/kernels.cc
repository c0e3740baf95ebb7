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

// The shapes of a kernel's tiles, which fit its vector registers.
struct TileShape {
  int lanes;         // 32-bit lanes of one vector
  int row_vectors;   // a tile's rows, in vectors of `lanes`
  int tile_columns;  // a tile's columns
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

// The blocked product cut into items for several threads: an item is a
// block of the result of kRows rows by plan.item_columns columns, formed as
// blocked_product forms it, slice after slice of the depth, through the
// thread's own space (the item's block of `a` and panel of `b` of one slice).
// At most kItemColumns columns, so that the panel of one slice (384 KiB)
// stays in the second-level cache beside the block of `a`.
constexpr Index kItemColumns = 384;

template <TileShape S>
PartPlan blocked_plan(std::int32_t m, std::int32_t k, std::int32_t p,
                      std::int32_t threads) noexcept {
  PartPlan plan;
  if (m <= 0 || p <= 0) return plan;
  const Index row_blocks = (Index{m} + kRows - 1) / kRows;
  // Four items a thread at least, so that a thread that started late, or a
  // core busy elsewhere, leaves its share to the others; as wide as that
  // allows, so that each block of `a` packed serves many columns.
  const Index chunks = std::max<Index>(1, (Index{4} * threads + row_blocks - 1) / row_blocks);
  const Index width = std::clamp<Index>(round_up((p + chunks - 1) / chunks, kColumnsPerStep),
                                        kColumnsPerStep, kItemColumns);
  plan.item_columns = static_cast<std::int32_t>(width);
  plan.items = static_cast<std::int32_t>(row_blocks * ((p + width - 1) / width));
  const Index depth = std::min<Index>(k, kDepth);
  plan.space_words = static_cast<std::size_t>(round_up(kRows * depth, kLineWords) + width * depth);
  return plan;
}

template <TileShape S>
[[gnu::always_inline]] inline void blocked_item(const ProductOperands& o, const PartPlan& plan,
                                                Word* space, std::int32_t item) {
  constexpr int L = S.lanes, V = S.row_vectors, C = S.tile_columns;
  constexpr Index R = Index{L} * V;
  const Index m = o.m, k = o.k, p = o.p;
  const Index row_blocks = (m + kRows - 1) / kRows;
  const Index ic = item % row_blocks * kRows;
  const Index jc = item / row_blocks * plan.item_columns;
  const Index rows = std::min(kRows, m - ic);
  const Index columns = std::min<Index>(plan.item_columns, p - jc);
  std::int32_t* const c = o.result + ic + jc * m;
  if (k == 0) {
    for (Index j = 0; j < columns; ++j) std::fill(c + j * m, c + j * m + rows, 0);
    return;
  }
  Word* const packed_a = space;
  Word* const packed_b = space + round_up(kRows * std::min(k, kDepth), kLineWords);
  for (Index lc = 0; lc < k; lc += kDepth) {
    const Index depth = std::min(kDepth, k - lc);
    pack_rows<R>(o.a + ic + lc * m, m, rows, depth, packed_a);
    pack_columns<C>(o.b + lc + jc * k, k, columns, depth, packed_b);
    for (Index jr = 0; jr < columns; jr += C) {
      for (Index ir = 0; ir < rows; ir += R) {
        multiply_tile<L, V, C>(depth, packed_a + ir * depth, packed_b + jr * depth, c + ir + jr * m,
                               m, std::min(R, rows - ir), std::min<Index>(C, columns - jr),
                               lc == 0);
      }
    }
  }
}

// The product of a kernel built for one kind of processor, whole and by
// items: the shared templates with the instructions of `isa` and the tiles
// of `S`.
#define MATRIS_KERNEL_BUILD(Name, isa)                                                       \
  template <TileShape S>                                                                     \
  struct Name {                                                                              \
    [[gnu::target(isa)]] static void whole(const ProductOperands& o, Word* space) noexcept { \
      blocked_product<S>(o.a, o.b, o.result, o.m, o.k, o.p, space);                          \
    }                                                                                        \
    [[gnu::target(isa)]] static void item(const ProductOperands& o, const PartPlan& plan,    \
                                          Word* space, std::int32_t item) noexcept {         \
      blocked_item<S>(o, plan, space, item);                                                 \
    }                                                                                        \
  }

// The portable kernel: the compiler's own vectors for the build's baseline.
template <TileShape S>
struct Portable {
  static void whole(const ProductOperands& o, Word* space) noexcept {
    blocked_product<S>(o.a, o.b, o.result, o.m, o.k, o.p, space);
  }
  static void item(const ProductOperands& o, const PartPlan& plan, Word* space,
                   std::int32_t item) noexcept {
    blocked_item<S>(o, plan, space, item);
  }
};

template <template <TileShape> class Build, TileShape S>
constexpr ProductKernel kernel(std::string_view name, bool (*supported)()) {
  static_assert(
      kColumnsPerStep % S.tile_columns == 0 && kRows % (Index{S.lanes} * S.row_vectors) == 0,
      "an item's block must hold whole tiles");
  return {
      name, supported, {Build<S>::whole, blocked_space_words<S>, blocked_plan<S>, Build<S>::item}};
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
// 32-bit x86, where the baseline has no vector registers at all. A tile
// holds lanes x row_vectors x tile_columns sums.
constexpr ProductKernel kKernels[] = {
#if MATRIS_KERNELS_X86 == 64
    // SSE2, part of x86-64
    kernel<Portable, TileShape{.lanes = 4, .row_vectors = 2, .tile_columns = 4}>("portable",
                                                                                 always),
    kernel<Sse41, TileShape{.lanes = 4, .row_vectors = 3, .tile_columns = 4}>("sse4.1", has_sse41),
    kernel<Avx2, TileShape{.lanes = 8, .row_vectors = 2, .tile_columns = 6}>("avx2", has_avx2),
    kernel<Avx512, TileShape{.lanes = 16, .row_vectors = 2, .tile_columns = 12}>("avx512",
                                                                                 has_avx512),
#elif MATRIS_KERNELS_X86 == 32
    kernel<Portable, TileShape{.lanes = 4, .row_vectors = 1, .tile_columns = 2}>("portable",
                                                                                 always),
    kernel<Sse2, TileShape{.lanes = 4, .row_vectors = 1, .tile_columns = 4}>("sse2", has_sse2),
    kernel<Sse41, TileShape{.lanes = 4, .row_vectors = 1, .tile_columns = 6}>("sse4.1", has_sse41),
    kernel<Avx2, TileShape{.lanes = 8, .row_vectors = 1, .tile_columns = 6}>("avx2", has_avx2),
    // Six sums, a column of `a` and a factor of `b` in the eight registers.
    kernel<Avx512, TileShape{.lanes = 16, .row_vectors = 1, .tile_columns = 6}>("avx512",
                                                                                has_avx512),
#else
    kernel<Portable, TileShape{.lanes = 4, .row_vectors = 2, .tile_columns = 4}>("portable",
                                                                                 always),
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
