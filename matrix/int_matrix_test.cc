/*
 * Checks the storage arithmetic of integer matrices, the limits on their size, who frees their
 * blocks, and the index loop at the top of the 32-bit range. Each matrix or temporary test first
 * builds a Storage, which sets up the console layer on a fake platform. Tests that expect an error
 * run a small body through raised_by and compare the number it returns.
 */
#include "matrix/int_matrix.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "console/console_unit.h"
#include "console/runtime_error.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

struct Storage {
  FakePlatform fake;
  Storage() { init_console_layer(fake); }
};

// Takes a plain function pointer, so a body must be a lambda without captures and makes its own
// matrices. 0 means that nothing was raised; an exception of another type passes through.
std::int32_t raised_by(void (*body)()) {
  try {
    body();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.context, ErrorContext::general);
    return error.number();
  }
  return 0;
}

TEST(IntMatrix, ExtentsStridesAndOffsetFollowTheCounts) {
  Storage s;
  const struct {
    std::int32_t rows, columns, extent1, extent2;
  } cases[] = {{2, 3, 2, 3}, {0, 5, 0, 5}, {-4, 3, 0, 3}, {3, -1, 3, 0}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
    IntMatrix m;
    allocate_matrix(m, c.rows, c.columns);
    EXPECT_NE(m.elements(), nullptr);
    EXPECT_EQ(m.rows(), c.extent1);
    EXPECT_EQ(m.columns(), c.extent2);
    EXPECT_EQ(m.dims[0].stride, 1);
    EXPECT_EQ(m.dims[1].stride, c.extent1);
    // Each dimension subtracts its stride from 0: 2 x 3 gives -1 - 2 = -3, which puts element (1,
    // 1) at -3 + 1 + 2 = 0.
    EXPECT_EQ(m.offset, -1 - c.extent1);
    release_matrix(m);
    EXPECT_EQ(m.elements(), nullptr);
  }
}

TEST(IntMatrix, ElementsAreStoredColumnByColumnAndStartAtZero) {
  Storage s;
  IntMatrix m;
  allocate_matrix(m, 2, 3);
  EXPECT_EQ(m.index(2, 3), 5);
  EXPECT_EQ(m.index(1, 1), 0);
  EXPECT_EQ(m.index(2, 1), 1);
  EXPECT_EQ(m.index(1, 2), 2);
  for (std::ptrdiff_t k = 0; k < 6; ++k) EXPECT_EQ(m.elements()[k], 0);
  m.at(2, 3) = 7;
  EXPECT_EQ(m.elements()[5], 7);
  release_matrix(m);
}

TEST(IntMatrix, ByteCountsBeyond32BitsAreRefused) {
  Storage s;
  // 32768 x 32768 x 4 is exactly 2^32 bytes: one past the limit.
  EXPECT_EQ(raised_by([] {
              IntMatrix m;
              allocate_matrix(m, 32768, 32768);
            }),
            6773);
  // The largest counts give 2^64 - 2^34 + 4 bytes, which still fits the 64-bit product, so the
  // check cannot be fooled by a wrapped count.
  EXPECT_EQ(raised_by([] {
              IntMatrix m;
              allocate_matrix(m, 2147483647, 2147483647);
            }),
            6773);
  EXPECT_EQ(raised_by([] {
              MatrixTemporary t = allocate_temporary(65536, 16384);
              release_temporary(t);
            }),
            6763);
  std::uint32_t bytes = 0;
  // One row fewer is 131072 bytes below 2^32, so the count fits.
  EXPECT_TRUE(matrix_byte_count(32767, 32768, bytes));
  EXPECT_EQ(bytes, 4294836224u);
  EXPECT_FALSE(matrix_byte_count(32768, 32768, bytes));
}

TEST(IntMatrix, ReleasingAMatrixTwiceRaises6776) {
  Storage s;
  EXPECT_EQ(raised_by([] {
              IntMatrix m;
              allocate_matrix(m, 1, 1);
              release_matrix(m);
              release_matrix(m);
            }),
            6776);
}

// Under LeakSanitizer a temporary that a later error unwinds past must not
// keep its block.
TEST(MatrixTemporary, AnErrorRaisedAfterItWasTakenFreesIt) {
  Storage s;
  EXPECT_EQ(raised_by([] {
              // Nothing releases this block by hand: the second request fails its size check, and
              // unwinding runs the destructor of `taken`.
              const MatrixTemporary taken = allocate_temporary(64, 64);
              allocate_temporary(65536, 16384);
            }),
            6763);
}

TEST(MatrixTemporary, EmptyTemporaryStillHasABlock) {
  Storage s;
  MatrixTemporary t = allocate_temporary(0, 5);
  EXPECT_NE(t.elements(), nullptr);
  release_temporary(t);
  EXPECT_EQ(t.elements(), nullptr);
}

TEST(ForEachIndex, RunsEachIndexOnceUpToTheLargestBound) {
  const struct {
    std::int32_t first, last;
    std::vector<std::int32_t> turns;
  } cases[] = {
      {1, 3, {1, 2, 3}},
      {1, 0, {}},
      {1, -5, {}},
      {2147483645, 2147483647, {2147483645, 2147483646, 2147483647}},
      {2147483647, 2147483647, {2147483647}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " to " << c.last);
    std::vector<std::int32_t> turns;
    // One surplus turn is recorded and the next one throws, so a runaway loop ends early instead
    // of filling memory.
    for_each_index(c.first, c.last, [&](std::int32_t i) {
      // A counter that wraps at the top would go on from -2147483648.
      if (turns.size() > c.turns.size()) throw std::runtime_error("past the last index");
      turns.push_back(i);
    });
    EXPECT_EQ(turns, c.turns);
  }
}

}  // namespace
}  // namespace matris
