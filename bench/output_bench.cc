// Output: the text of an integer, and the statements that make up nearly all
// of the program's output at scale, the element prompt and the result row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_platform.h"
#include "bench/bench_sizes.h"
#include "console/console_unit.h"
#include "console/output_statement.h"
#include "matrix/int_matrix.h"
#include "matrix/products.h"

namespace matris {
namespace {

// Values of every length, as random elements and their products are.
std::vector<std::int32_t> mixed_values(std::size_t count) {
  std::mt19937 random(7);
  std::vector<std::int32_t> values(count);
  for (std::int32_t& v : values) {
    const auto digits = static_cast<int>(random() % 10);
    std::int32_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    v = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(limit));
    if (random() % 2 != 0) v = -v;
  }
  return values;
}

void BM_FormatInteger(benchmark::State& state) {
  constexpr std::size_t kValues = 1024;  // a power of two: the index is masked, not divided
  const std::vector<std::int32_t> values = mixed_values(kValues);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_integer(values[i++ & (kValues - 1)]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ElementPrompt(benchmark::State& state) {
  BenchPlatform platform;
  init_console_layer(platform);
  std::int32_t i = 1;
  for (auto _ : state) {
    OutputStatement out;
    out.begin();
    out.put_integer(i);
    out.put_text(".Satir, ");
    out.put_integer(i % 1000);
    out.put_text(".Sutun degerini giriniz:");
    out.end();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(platform.bytes_written()));
  state.counters["writes/statement"] =
      static_cast<double>(platform.writes()) / static_cast<double>(state.iterations());
}

// The same prompt from its template: only its two integers laid out again.
void BM_ElementPromptTemplate(benchmark::State& state) {
  BenchPlatform platform;
  init_console_layer(platform);
  RecordTemplate prompt;
  prompt.integer().text(".Satir, ").integer().text(".Sutun degerini giriniz:");
  OutputStatement out;
  std::int32_t i = 1;
  for (auto _ : state) {
    prompt.set_integer(0, i);
    prompt.set_integer(1, i % 1000);
    out.put(prompt);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(platform.bytes_written()));
}

// A result row as print_matrix_rows puts it: "[", the integers in one loop, "]".
void BM_ResultRow(benchmark::State& state) {
  BenchPlatform platform;
  init_console_layer(platform);
  const std::vector<std::int32_t> values = mixed_values(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    OutputStatement out;
    out.begin();
    out.put_text("[");
    out.put_integers(values.data(), 1, static_cast<std::int32_t>(values.size()));
    out.put_text("]");
    out.end();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(platform.bytes_written()));
}

// Every row of an n x n product as the program prints it (print_matrix_rows):
// the matrix is kept column by column, so a row's integers lie n apart, as
// they do in the program, which BM_ResultRow's contiguous row does not show.
void BM_ResultRows(benchmark::State& state) {
  BenchPlatform platform;
  init_console_layer(platform);
  const auto n = static_cast<std::int32_t>(state.range(0));
  IntMatrix matrix;
  allocate_matrix(matrix, n, n);
  const std::vector<std::int32_t> values = mixed_values(static_cast<std::size_t>(n) * n);
  std::copy(values.begin(), values.end(), matrix.elements());
  for (auto _ : state) print_matrix_rows(matrix, "Sonuc:");
  release_matrix(matrix);
  state.SetItemsProcessed(state.iterations() * n * n);
  state.SetBytesProcessed(static_cast<std::int64_t>(platform.bytes_written()));
}

}  // namespace

void register_output_benchmarks(const BenchSizes& sizes) {
  sizes.apply(benchmark::RegisterBenchmark("BM_FormatInteger", BM_FormatInteger));
  sizes.apply(benchmark::RegisterBenchmark("BM_ElementPrompt", BM_ElementPrompt));
  sizes.apply(benchmark::RegisterBenchmark("BM_ElementPromptTemplate", BM_ElementPromptTemplate));
  sizes.apply(benchmark::RegisterBenchmark("BM_ResultRow", BM_ResultRow), {6, 1000}, 7);
  sizes.apply(benchmark::RegisterBenchmark("BM_ResultRows", BM_ResultRows), {1000, 2000}, 7);
}

}  // namespace matris
