#include "matrix/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "console/runtime_error.h"
#include "console/standard_output.h"
#include "matrix/column_parts.h"
#include "matrix/kernels.h"
#include "platform/fake_platform.h"

namespace matris {
namespace {

// An allocated matrix that gives its block back at the end of the test.
struct Matrix {
  IntMatrix m;
  Matrix(std::int32_t rows, std::int32_t columns) { allocate_matrix(m, rows, columns); }
  ~Matrix() { release_matrix(m); }
  std::int32_t* begin() { return m.elements(); }
  std::int32_t* end() { return m.elements() + std::ptrdiff_t{m.rows()} * m.columns(); }
};

// Every element drawn from the whole 32-bit range, so that nearly every sum wraps.
void fill_random(Matrix& matrix, std::mt19937& random) {
  for (std::int32_t& element : matrix) element = static_cast<std::int32_t>(random());
}

// The product as the plain loop forms it: for each element, the terms in
// ascending order, in wrap-around 32-bit arithmetic.
std::vector<std::int32_t> reference_product(const IntMatrix& a, const IntMatrix& b) {
  std::vector<std::int32_t> c;
  for (std::int32_t j = 1; j <= b.columns(); ++j) {
    for (std::int32_t i = 1; i <= a.rows(); ++i) {
      std::uint32_t sum = 0;
      for (std::int32_t l = 1; l <= a.columns(); ++l) {
        sum += static_cast<std::uint32_t>(a.at(i, l)) * static_cast<std::uint32_t>(b.at(l, j));
      }
      c.push_back(static_cast<std::int32_t>(sum));
    }
  }
  return c;
}

struct Shape {
  std::int32_t m, k, p;
};

// One kernel's product as one part on one core.
void run_alone(const KernelProduct& product, const Matrix& a, const Matrix& b, Matrix& result,
               const Shape& s) {
  ThreadCrew none;  // one core: no member is asked for
  run_in_column_parts(product, {a.m.elements(), b.m.elements(), result.m.elements(), s.m, s.k, s.p},
                      1, none);
}

// Empty extents, single rows and columns, and random extents up to 70 that
// are no multiple of any tile or block.
std::vector<Shape> test_shapes() {
  std::vector<Shape> shapes = {{0, 0, 0},  {0, 5, 3},   {4, 0, 6},    {3, 5, 0},   {1, 1, 1},
                               {1, 70, 1}, {70, 1, 70}, {70, 70, 70}, {33, 17, 13}};
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::int32_t> extent(1, 70);
  for (int n = 0; n < 30; ++n) shapes.push_back({extent(random), extent(random), extent(random)});
  return shapes;
}

std::string describe(const Shape& s) {
  return std::to_string(s.m) + " x " + std::to_string(s.k) + " times " + std::to_string(s.k) +
         " x " + std::to_string(s.p);
}

TEST(Products, AllEqualThePlainLoopOnEveryShape) {
  std::mt19937 random(5);
  for (const Shape& shape : test_shapes()) {
    SCOPED_TRACE(describe(shape));
    Matrix a(shape.m, shape.k), b(shape.k, shape.p), c(shape.m, shape.p), d(shape.m, shape.p);
    fill_random(a, random);
    fill_random(b, random);
    fill_random(d, random);  // none of it may be left
    const std::vector<std::int32_t> expected = reference_product(a.m, b.m);

    // The temporary, copied in storage order, as the whole-matrix product
    // copies it into C.
    MatrixTemporary t = matrix_product(a.m, b.m);
    std::copy(t.elements(), t.elements() + (c.end() - c.begin()), c.begin());
    release_temporary(t);
    EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.end()), expected);

    triple_loop_product(a.m, b.m, d.m);
    EXPECT_EQ(std::vector<std::int32_t>(d.begin(), d.end()), expected);

    fill_random(c, random);
    fill_random(d, random);
    both_products(a.m, b.m, c.m, d.m);
    EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.end()), expected);
    EXPECT_EQ(std::vector<std::int32_t>(d.begin(), d.end()), expected);
  }
}

// The products above run the last kernel that the processor supports; every other
// kernel it supports must give the same bits.
TEST(Products, EveryKernelEqualsThePlainLoop) {
  std::mt19937 random(9);
  for (const ProductKernel& kernel : product_kernels()) {
    if (!kernel.supported()) continue;
    for (const Shape& shape : test_shapes()) {
      SCOPED_TRACE(std::string(kernel.name) + ": " + describe(shape));
      Matrix a(shape.m, shape.k), b(shape.k, shape.p), c(shape.m, shape.p);
      fill_random(a, random);
      fill_random(b, random);
      fill_random(c, random);
      const std::vector<std::int32_t> expected = reference_product(a.m, b.m);
      run_alone(kernel.multiply, a, b, c, shape);
      EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.end()), expected);
    }
  }
}

// Deep enough for the depth to be cut into slices of 256, whose partial sums
// must add up in the result, and tall enough for several blocks of rows.
TEST(Products, DeepProductsAddTheirSlices) {
  std::mt19937 random(13);
  const Shape shapes[] = {{3, 1000, 5}, {1999, 300, 7}};
  for (const Shape& shape : shapes) {
    Matrix a(shape.m, shape.k), b(shape.k, shape.p), c(shape.m, shape.p);
    fill_random(a, random);
    fill_random(b, random);
    const std::vector<std::int32_t> expected = reference_product(a.m, b.m);
    for (const ProductKernel& kernel : product_kernels()) {
      if (!kernel.supported()) continue;
      SCOPED_TRACE(std::string(kernel.name) + ": " + describe(shape));
      run_alone(kernel.multiply, a, b, c, shape);
      EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.end()), expected);
    }
  }
}

TEST(Products, SumsWrapAround) {
  const struct {
    std::vector<std::int32_t> row, column;
    std::int32_t product;
  } cases[] = {
      {{65536}, {65536}, 0},
      {{2147483647, 1}, {1, 1}, -2147483647 - 1},
      {{-2147483647 - 1}, {-1}, -2147483647 - 1},
      {{46341}, {46341}, -2147479015},         // 46341 squared passes 2^31
      {{46341, 46341}, {46341, 46341}, 9266},  // and twice that passes 2^32
  };
  for (const auto& c : cases) {
    const auto k = static_cast<std::int32_t>(c.row.size());
    SCOPED_TRACE(std::to_string(c.product));
    Matrix a(1, k), b(k, 1), d(1, 1);
    std::copy(c.row.begin(), c.row.end(), a.begin());
    std::copy(c.column.begin(), c.column.end(), b.begin());
    MatrixTemporary t = matrix_product(a.m, b.m);
    EXPECT_EQ(t.elements()[0], c.product);
    release_temporary(t);
    triple_loop_product(a.m, b.m, d.m);
    EXPECT_EQ(d.m.at(1, 1), c.product);
  }
}

TEST(Products, TemporaryBeyondThirtyTwoBitBytesRaises6763) {
  // 65536 x 16384 elements are 2^32 bytes; the operands themselves are empty.
  // The program's step takes the temporary too, though C gets the product.
  Matrix a(65536, 0), b(0, 16384), c(0, 0), d(0, 0);
  const std::function<void()> products[] = {[&] { matrix_product(a.m, b.m); },
                                            [&] { both_products(a.m, b.m, c.m, d.m); }};
  for (const auto& product : products) {
    try {
      product();
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), 6763);
      EXPECT_EQ(error.context, ErrorContext::general);
    }
  }
}

std::string field(std::int32_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return std::string(width - digits.size(), ' ') + digits;
}

TEST(PrintMatrixRows, BlankRecordHeadingAndOneStatementPerRow) {
  FakePlatform fake;
  init_console_layer(fake);
  Matrix m(2, 7);
  for (std::int32_t j = 1; j <= 7; ++j) {
    m.m.at(1, j) = j;
    m.m.at(2, j) = -j * 1000;
  }
  print_matrix_rows(m.m, "Matrisin carpimi (Kolay yoldan)");
  ready_for(OutputDue::close_down);

  std::string expected = "\r\nMatrisin carpimi (Kolay yoldan)";
  for (std::int32_t i = 1; i <= 2; ++i) {
    expected += "\r\n[" + field(m.m.at(i, 1), 11);
    for (std::int32_t j = 2; j <= 6; ++j) expected += field(m.m.at(i, j), 12);
    // Six integers fill a line; the seventh opens the next one.
    expected += "\r\n" + field(m.m.at(i, 7), 11) + "]";
  }
  EXPECT_EQ(fake.written(Stream::output), expected);
}

TEST(PrintMatrixRows, NoRowsBelowOneAndBracketsAloneWithoutColumns) {
  const struct {
    std::int32_t rows, columns;
    std::string shown;
  } cases[] = {
      {0, 3, "\r\nheading"},
      {-2, 3, "\r\nheading"},
      {2, 0, "\r\nheading\r\n[]\r\n[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    FakePlatform fake;
    init_console_layer(fake);
    Matrix m(c.rows, c.columns);
    print_matrix_rows(m.m, "heading");
    ready_for(OutputDue::close_down);
    EXPECT_EQ(fake.written(Stream::output), c.shown);
  }
}

// Long enough to be laid out on threads in blocks of rows, each block read
// column by column: many blocks with a short last one, a few blocks, rows
// too wide for a block of two, and a single column.
TEST(PrintMatrixRows, OnThreadsTheRowsAreWhatTheRulesWrite) {
  const struct {
    std::int32_t rows, columns;
  } shapes[] = {{700, 60}, {37, 1000}, {3, 20000}, {50000, 1}};
  std::mt19937 random(17);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns));
    Matrix m(shape.rows, shape.columns);
    fill_random(m, random);
    m.m.at(1, 1) = -2147483647 - 1;
    m.m.at(shape.rows, shape.columns) = 2147483647;
    const auto printed = [&m](bool fast) {
      FakePlatform fake;
      set_fast_paths(fast);
      init_console_layer(fake);
      print_matrix_rows(m.m, "heading");
      ready_for(OutputDue::close_down);
      set_fast_paths(true);
      return fake.written(Stream::output);
    };
    const std::string rules = printed(false);
    EXPECT_EQ(printed(true), rules);
  }
}

}  // namespace
}  // namespace matris
