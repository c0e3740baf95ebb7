// Input: typed values from redirected input, one to a line as the element
// replies come, and many on one line; and the conversion of a value's text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_platform.h"
#include "bench/bench_sizes.h"
#include "console/console_unit.h"
#include "console/input_statement.h"
#include "console/integer_text.h"
#include "matrix/element_entry.h"
#include "matrix/int_matrix.h"

namespace matris {
namespace {

std::vector<std::string> random_texts(std::size_t count) {
  std::mt19937 random(11);
  std::vector<std::string> texts(count);
  for (std::string& t : texts) t = std::to_string(static_cast<std::int32_t>(random()));
  return texts;
}

// `per_line` values to a line, separated by blanks, over `lines` lines.
std::string lines_of_values(std::size_t lines, std::size_t per_line) {
  const std::vector<std::string> texts = random_texts(lines * per_line);
  std::string input;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    input += texts[i];
    input += (i + 1) % per_line == 0 ? '\n' : ' ';
  }
  return input;
}

void BM_TextToInt32(benchmark::State& state) {
  constexpr std::size_t kTexts = 1024;  // a power of two: the index is masked, not divided
  const std::vector<std::string> texts = random_texts(kTexts);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(text_to_int32(texts[i++ & (kTexts - 1)]));
  state.SetItemsProcessed(state.iterations());
}

// The statements read a line of state.range(0) values each.
void BM_ScanLineOfValues(benchmark::State& state) {
  const auto per_line = static_cast<std::size_t>(state.range(0));
  BenchPlatform platform(lines_of_values(4096 / per_line + 1, per_line));
  init_console_layer(platform);
  std::int32_t value = 0;
  for (auto _ : state) {
    InputStatement in;
    in.begin();
    for (std::size_t k = 0; k < per_line; ++k) in.get_integer(value);
    in.end();
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The layer's whole work for each element as the program asks for them: the
// prompt and the one-value statement, from redirected input into gathered
// output, and the store into the matrix. Items are elements.
// An element's whole entry (prompt, statement, store) in a row of 4096, from
// a file read ahead (state.range(0) = 0), where runs of plain lines are taken
// in one step, and from a pipe (1), where each statement is taken alone.
void BM_ElementEntry(benchmark::State& state) {
  constexpr std::int32_t kColumns = 4096;
  BenchPlatform platform(lines_of_values(kColumns, 1), state.range(0) == 0
                                                           ? BenchPlatform::Input::file
                                                           : BenchPlatform::Input::pipe);
  init_console_layer(platform);
  IntMatrix matrix;
  allocate_matrix(matrix, 1, kColumns);
  for (auto _ : state) enter_matrix_elements(matrix, "Birinci Matrisin Degerlerini Giriniz:");
  benchmark::DoNotOptimize(matrix.elements()[0]);
  release_matrix(matrix);
  state.SetItemsProcessed(state.iterations() * kColumns);
}

}  // namespace

void register_input_benchmarks(const BenchSizes& sizes) {
  sizes.apply(benchmark::RegisterBenchmark("BM_TextToInt32", BM_TextToInt32));
  sizes.apply(benchmark::RegisterBenchmark("BM_ScanLineOfValues", BM_ScanLineOfValues), {1, 10}, 3);
  sizes.apply(benchmark::RegisterBenchmark("BM_ElementEntry", BM_ElementEntry), {0, 1}, 0);
}

}  // namespace matris
