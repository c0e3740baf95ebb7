#include "matrix/column_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/platform.h"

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

// The result of one call of the plain loop, for comparison.
void plain_product(const std::int32_t* a, const std::int32_t* b, std::int32_t* c, std::int32_t m,
                   std::int32_t k, std::int32_t p) {
  for (std::int32_t j = 0; j < p; ++j) {
    for (std::int32_t i = 0; i < m; ++i) {
      std::uint32_t sum = 0;
      for (std::int32_t l = 0; l < k; ++l) {
        sum += static_cast<std::uint32_t>(a[i + l * m]) * static_cast<std::uint32_t>(b[l + j * k]);
      }
      c[i + j * m] = static_cast<std::int32_t>(sum);
    }
  }
}

std::thread::id calling_thread;
std::atomic<int> calls_elsewhere{0};

// The plain loop, failing whenever it runs on a thread other than the caller's.
void fails_off_the_calling_thread(const std::int32_t* a, const std::int32_t* b, std::int32_t* c,
                                  std::int32_t m, std::int32_t k, std::int32_t p) {
  if (std::this_thread::get_id() != calling_thread) {
    ++calls_elsewhere;
    throw std::runtime_error("no memory on this thread");
  }
  plain_product(a, b, c, m, k, p);
}

std::atomic<int> calls_here{0};

// The plain loop, failing the first time it runs on the caller's thread, as
// when the other parts hold the memory it needs.
void fails_first_on_the_calling_thread(const std::int32_t* a, const std::int32_t* b,
                                       std::int32_t* c, std::int32_t m, std::int32_t k,
                                       std::int32_t p) {
  if (std::this_thread::get_id() == calling_thread && calls_here++ == 0) {
    throw std::runtime_error("no memory while the others run");
  }
  plain_product(a, b, c, m, k, p);
}

void always_fails(const std::int32_t*, const std::int32_t*, std::int32_t*, std::int32_t,
                  std::int32_t, std::int32_t) {
  throw std::runtime_error("no memory");
}

struct Operands {
  static constexpr std::int32_t m = 97, k = 89, p = 997;  // about 8.6 million multiply-adds
  std::vector<std::int32_t> a, b, expected;
  Operands() : a(std::size_t{m} * k), b(std::size_t{k} * p), expected(std::size_t{m} * p) {
    std::mt19937 random(3);
    for (std::int32_t& x : a) x = static_cast<std::int32_t>(random());
    for (std::int32_t& x : b) x = static_cast<std::int32_t>(random());
    plain_product(a.data(), b.data(), expected.data(), m, k, p);
  }
};

TEST(ColumnParts, PartsTogetherGiveTheWholeResult) {
  const Operands o;
  ASSERT_GT(column_part_count(o.m, o.k, o.p, 2), 1);
  if (usable_cores() < 2) GTEST_SKIP() << "one core: nothing is cut";
  std::vector<std::int32_t> c(o.expected.size(), -1);
  run_in_column_parts(plain_product, o.a.data(), o.b.data(), c.data(), o.m, o.k, o.p);
  EXPECT_EQ(c, o.expected);
}

// A part that fails on its own thread, or the calling thread's part while
// the others run, is run again on the calling thread; a failure there comes
// out of the call, once every thread is joined.
TEST(ColumnParts, APartThatFailsOnItsThreadRunsOnTheCallingOne) {
  const Operands o;
  if (usable_cores() < 2) GTEST_SKIP() << "one core: nothing is cut";
  calling_thread = std::this_thread::get_id();
  calls_elsewhere = 0;
  std::vector<std::int32_t> c(o.expected.size(), -1);
  run_in_column_parts(fails_off_the_calling_thread, o.a.data(), o.b.data(), c.data(), o.m, o.k,
                      o.p);
  EXPECT_GT(calls_elsewhere, 0);
  EXPECT_EQ(c, o.expected);
  calls_here = 0;
  std::fill(c.begin(), c.end(), -1);
  run_in_column_parts(fails_first_on_the_calling_thread, o.a.data(), o.b.data(), c.data(), o.m, o.k,
                      o.p);
  EXPECT_EQ(c, o.expected);
  EXPECT_THROW(run_in_column_parts(always_fails, o.a.data(), o.b.data(), c.data(), o.m, o.k, o.p),
               std::runtime_error);
}

}  // namespace
}  // namespace matris
