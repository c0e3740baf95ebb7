// The two products at the sizes people feed the program; items are
// multiply-adds, so items per second compare across sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "bench/bench_sizes.h"
#include "matrix/column_parts.h"
#include "matrix/int_matrix.h"
#include "matrix/kernels.h"
#include "matrix/products.h"
#include "platform/platform.h"

namespace matris {
namespace {

struct Operands {
  IntMatrix a, b, result;

  explicit Operands(std::int32_t n) {
    allocate_matrix(a, n, n);
    allocate_matrix(b, n, n);
    allocate_matrix(result, n, n);
    std::mt19937 random(static_cast<std::uint32_t>(n));
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < count; ++i) {
      a.elements()[i] = static_cast<std::int32_t>(random());
      b.elements()[i] = static_cast<std::int32_t>(random());
    }
  }
  ~Operands() {
    release_matrix(a);
    release_matrix(b);
    release_matrix(result);
  }
};

// Multiply-adds per second of the kernel's peak loop: the best of ten runs
// of about 10 ms, measured once, so that a moment when the core was busy
// elsewhere does not lower it.
double peak_rate(const ProductKernel& kernel) {
  constexpr std::uint64_t kRounds = 4'000'000;
  double best = 0;
  for (int run = 0; run < 10; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t madds = kernel.peak(kRounds);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(madds) / took.count());
  }
  return best;
}

double cached_peak_rate(const ProductKernel& kernel) {
  static double rates[8] = {};
  double& rate = rates[&kernel - product_kernels().data()];
  if (rate == 0) rate = peak_rate(kernel);
  return rate;
}

// Items are multiply-adds; peak_share is their rate as a share of the peak
// of `kernel` on the cores that the product ran on.
void count_madds(benchmark::State& state, const ProductKernel& kernel, std::int32_t cores = 1) {
  const std::int64_t madds = state.range(0) * state.range(0) * state.range(0);
  state.SetItemsProcessed(state.iterations() * madds);
  state.counters["peak_share"] =
      benchmark::Counter(static_cast<double>(madds) / (cached_peak_rate(kernel) * cores),
                         benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cores"] = cores;
}

std::int32_t cores_used(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  return column_part_count(n, n, n, usable_cores());
}

// The peak loop alone, so that its rate shows beside the kernels'.
void BM_Peak(benchmark::State& state, const ProductKernel* kernel) {
  std::uint64_t madds = 0;
  for (auto _ : state) madds += kernel->peak(1'000'000);
  state.SetItemsProcessed(static_cast<std::int64_t>(madds));
}

void BM_MatrixProduct(benchmark::State& state) {
  Operands operands(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    MatrixTemporary t = matrix_product(operands.a, operands.b);
    benchmark::DoNotOptimize(t.elements()[0]);
    release_temporary(t);
  }
  count_madds(state, fastest_kernel(), cores_used(state));
}

void BM_TripleLoopProduct(benchmark::State& state) {
  Operands operands(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    triple_loop_product(operands.a, operands.b, operands.result);
    benchmark::DoNotOptimize(operands.result.elements()[0]);
  }
  count_madds(state, fastest_kernel(), cores_used(state));
}

// One kernel of the table, so that the portable one is measured too.
void BM_Kernel(benchmark::State& state, const ProductKernel* kernel,
               ProductKernel::Product product) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  Operands operands(n);
  for (auto _ : state) {
    product(operands.a.elements(), operands.b.elements(), operands.result.elements(), n, n, n);
    benchmark::DoNotOptimize(operands.result.elements()[0]);
  }
  count_madds(state, *kernel);
}

}  // namespace

void register_product_benchmarks(const BenchSizes& sizes) {
  // What the program runs, on as many cores as it may use: timed by the clock
  // on the wall, not by the calling thread's processor time.
  sizes.apply(benchmark::RegisterBenchmark("BM_MatrixProduct", BM_MatrixProduct)
                  ->Unit(benchmark::kMillisecond)
                  ->UseRealTime(),
              {64, 300, 1000}, 9);
  sizes.apply(benchmark::RegisterBenchmark("BM_TripleLoopProduct", BM_TripleLoopProduct)
                  ->Unit(benchmark::kMillisecond)
                  ->UseRealTime(),
              {64, 300, 1000}, 9);
  for (const ProductKernel& kernel : product_kernels()) {
    if (!kernel.supported()) continue;
    const std::string name(kernel.name);
    sizes.apply(benchmark::RegisterBenchmark(("BM_Peak/" + name).c_str(), BM_Peak, &kernel));
    sizes.apply(benchmark::RegisterBenchmark(("BM_Blocked/" + name).c_str(), BM_Kernel, &kernel,
                                             kernel.multiply)
                    ->Unit(benchmark::kMillisecond),
                {300, 1000, 2000}, 9);
    sizes.apply(benchmark::RegisterBenchmark(("BM_TripleLoop/" + name).c_str(), BM_Kernel, &kernel,
                                             kernel.triple_loop)
                    ->Unit(benchmark::kMillisecond),
                {300, 1000, 2000}, 9);
  }
}

}  // namespace matris
