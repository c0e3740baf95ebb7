#include "matrix/column_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "console/runtime_error.h"

namespace matris {
namespace {

TEST(ColumnParts, OnlyProductsLargeEnoughAreCut) {
  const struct {
    std::int32_t m, k, p;
    unsigned cores;
    std::int32_t parts;
  } cases[] = {
      {1000, 1000, 1000, 1, 1},     // one core: one part
      {1000, 1000, 1000, 16, 16},   // one a core
      {1000, 1000, 1000, 128, 84},  // at most one a step of 12 columns
      {100, 100, 100, 16, 1},       // a million multiply-adds: not worth a thread
      {1000, 1000, 30, 16, 3},      // 30 columns: three steps at most
      {2048, 2048, 1, 16, 1},       // one column
      {0, 1000, 1000, 16, 1},       // nothing to compute
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.k) + " x " + std::to_string(c.p));
    EXPECT_EQ(column_part_count(c.m, c.k, c.p, c.cores), c.parts);
  }
}

// What each part was handed: its first column (found from where its result
// starts), its width and its space.
struct Part {
  std::ptrdiff_t from;
  std::int32_t columns;
  std::uint32_t* space;
};

std::mutex parts_lock;
std::vector<Part> parts_seen;
std::int32_t* result_start = nullptr;

// No product at all: each column of the result gets the first word of its
// column of b, and every word of the space is written, so that the test sees
// which columns each part had and the sanitizers see a space too small.
std::size_t two_words_a_column(std::int32_t, std::int32_t, std::int32_t p) noexcept {
  return 2 * static_cast<std::size_t>(p);
}

void copies_columns(const std::int32_t*, const std::int32_t* b, std::int32_t* result,
                    std::int32_t m, std::int32_t k, std::int32_t p, std::uint32_t* space) noexcept {
  for (std::int32_t j = 0; j < p; ++j) {
    std::fill(result + std::ptrdiff_t{j} * m, result + std::ptrdiff_t{j + 1} * m,
              b[std::ptrdiff_t{j} * k]);
  }
  std::fill(space, space + two_words_a_column(m, k, p), 0u);
  const std::lock_guard<std::mutex> hold(parts_lock);
  parts_seen.push_back({(result - result_start) / m, p, space});
}

// 64 x 1024 times 1024 x 1200: 100 steps of columns, enough multiply-adds
// for 18 parts.
struct ColumnIds {
  static constexpr std::int32_t m = 64, k = 1024, p = 1200;
  std::vector<std::int32_t> b, result;
  ColumnIds() : b(std::size_t{k} * p), result(std::size_t{m} * p, -1) {
    for (std::int32_t j = 0; j < p; ++j) b[static_cast<std::size_t>(j) * k] = j;
    result_start = result.data();
    parts_seen.clear();
  }
  void run(const KernelProduct& product, unsigned cores) {
    run_in_column_parts(product, nullptr, b.data(), result.data(), m, k, p, cores);
  }
};

// Every count of cores: the parts cover the columns once each, in whole
// steps, each with a space of its own on a line of its own.
TEST(ColumnParts, EverySplitCoversEachColumnOnce) {
  ASSERT_EQ(column_part_count(ColumnIds::m, ColumnIds::k, ColumnIds::p, 64), 18);
  for (unsigned cores = 1; cores <= 19; ++cores) {
    SCOPED_TRACE(std::to_string(cores) + " cores");
    ColumnIds ids;
    ids.run({copies_columns, two_words_a_column}, cores);
    for (std::int32_t j = 0; j < ids.p; ++j) {
      const auto column = ids.result.begin() + std::ptrdiff_t{j} * ids.m;
      ASSERT_EQ(std::count(column, column + ids.m, j), ids.m) << "column " << j;
    }
    std::sort(parts_seen.begin(), parts_seen.end(),
              [](const Part& x, const Part& y) { return x.from < y.from; });
    ASSERT_EQ(parts_seen.size(), std::min(cores, 18u));
    std::ptrdiff_t next = 0;
    for (const Part& part : parts_seen) {
      EXPECT_EQ(part.from, next);
      EXPECT_EQ(part.from % kColumnsPerStep, 0);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(part.space) % 64, 0u);
      next = part.from + part.columns;
    }
    EXPECT_EQ(next, ids.p);
  }
}

// A space for every part that cannot be had leaves one part with the space
// of the whole product; when that cannot be had either, 6763 is raised, as
// for the temporary.
std::size_t only_whole_product_fits(std::int32_t, std::int32_t, std::int32_t p) noexcept {
  return p == ColumnIds::p ? 2 * static_cast<std::size_t>(p) : SIZE_MAX / 8;
}

std::size_t never_fits(std::int32_t, std::int32_t, std::int32_t) noexcept { return SIZE_MAX / 2; }

TEST(ColumnParts, NoSpaceForThePartsMakesOnePartOrRaises6763) {
  ColumnIds ids;
  ids.run({copies_columns, only_whole_product_fits}, 8);
  ASSERT_EQ(parts_seen.size(), 1u);
  EXPECT_EQ(parts_seen[0].columns, ids.p);
  EXPECT_EQ(ids.result.back(), ids.p - 1);
  for (const unsigned cores : {1u, 8u}) {
    try {
      ids.run({copies_columns, never_fits}, cores);
      ADD_FAILURE() << "no error raised on " << cores << " cores";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), 6763);
      EXPECT_EQ(error.context, ErrorContext::general);
    }
  }
}

// The real kernels cut into parts give the bits of the plain loop.
TEST(ColumnParts, KernelsInPartsEqualThePlainLoop) {
  constexpr std::int32_t m = 161, k = 163, p = 997;  // 26 million multiply-adds: 6 parts
  ASSERT_EQ(column_part_count(m, k, p, 8), 6);
  std::mt19937 random(3);
  std::vector<std::int32_t> a(std::size_t{m} * k), b(std::size_t{k} * p),
      expected(std::size_t{m} * p);
  for (std::int32_t& x : a) x = static_cast<std::int32_t>(random());
  for (std::int32_t& x : b) x = static_cast<std::int32_t>(random());
  for (std::int32_t j = 0; j < p; ++j) {
    for (std::int32_t i = 0; i < m; ++i) {
      std::uint32_t sum = 0;
      for (std::int32_t l = 0; l < k; ++l) {
        sum += static_cast<std::uint32_t>(a[i + l * m]) * static_cast<std::uint32_t>(b[l + j * k]);
      }
      expected[static_cast<std::size_t>(j) * m + static_cast<std::size_t>(i)] =
          static_cast<std::int32_t>(sum);
    }
  }
  for (const ProductKernel& kernel : product_kernels()) {
    if (!kernel.supported()) continue;
    for (const KernelProduct* product : {&kernel.multiply, &kernel.triple_loop}) {
      SCOPED_TRACE(std::string(kernel.name) +
                   (product == &kernel.multiply ? " blocked" : " triple loop"));
      std::vector<std::int32_t> c(expected.size(), -1);
      run_in_column_parts(*product, a.data(), b.data(), c.data(), m, k, p, 8);
      EXPECT_EQ(c, expected);
    }
  }
}

}  // namespace
}  // namespace matris
