// The sizes each benchmark runs at: the real ones, or one tiny size run once
// (--smoke) so that a test run sees every benchmark still works.
#ifndef MATRIS_BENCH_BENCH_SIZES_H_
#define MATRIS_BENCH_BENCH_SIZES_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

namespace matris {

struct BenchSizes {
  bool smoke = false;

  // Gives `benchmark` the sizes `full`, or `tiny` alone in a smoke run.
  void apply(benchmark::internal::Benchmark* benchmark, std::initializer_list<std::int64_t> full,
             std::int64_t tiny) const {
    if (smoke) {
      benchmark->Arg(tiny)->Iterations(1);
      return;
    }
    for (const std::int64_t n : full) benchmark->Arg(n);
  }

  // A benchmark without a size: run once in a smoke run.
  void apply(benchmark::internal::Benchmark* benchmark) const {
    if (smoke) benchmark->Iterations(1);
  }
};

void register_output_benchmarks(const BenchSizes& sizes);
void register_input_benchmarks(const BenchSizes& sizes);
void register_product_benchmarks(const BenchSizes& sizes);

}  // namespace matris

#endif  // MATRIS_BENCH_BENCH_SIZES_H_
