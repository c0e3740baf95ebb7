// The two products at the sizes people feed the program; items are
// multiply-adds, so items per second compare across sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_sizes.h"
#include "bench/peak_loops.h"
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

// The kernel's peak loop on `threads` threads at once, each of `rounds`
// rounds: the multiply-adds, and the time on the wall from the first
// thread's start to the last one's end. The threads are not pinned to cores,
// as the products' parts are not.
struct PeakRun {
  std::uint64_t madds;
  double seconds;
  double rate() const { return static_cast<double>(madds) / seconds; }
};

PeakRun peak_on_threads(PeakLoop loop, unsigned threads, std::uint64_t rounds) {
  std::vector<std::thread> running;
  std::vector<std::uint64_t> madds(threads);
  const auto start = std::chrono::steady_clock::now();
  for (unsigned t = 1; t < threads; ++t) {
    running.emplace_back([&madds, loop, rounds, t] { madds[t] = loop(rounds); });
  }
  madds[0] = loop(rounds);
  for (std::thread& thread : running) thread.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::uint64_t total = 0;
  for (const std::uint64_t count : madds) total += count;
  return {total, took.count()};
}

// The peak of one core for each kernel: the best of ten runs of about 10 ms,
// measured once, so that a moment when the core was busy elsewhere does not
// lower it.
struct PeakRates {
  double one_core = 0;
};

const PeakRates& peak_rates(const ProductKernel& kernel) {
  static PeakRates rates[8];
  PeakRates& rate = rates[&kernel - product_kernels().data()];
  if (rate.one_core == 0) {
    const PeakLoop loop = peak_loop_for(kernel.name);
    for (int run = 0; run < 10; ++run) {
      rate.one_core = std::max(rate.one_core, peak_on_threads(loop, 1, 4'000'000).rate());
    }
  }
  return rate;
}

// The all-core peak measured beside a product as the program runs it: after
// each run of the product, untimed, the peak loop on every usable core for
// as many multiply-adds, so that both meet the same load from the machine's
// other users. The median of those runs; the threads are not pinned.
class PeakBeside {
 public:
  PeakBeside(const ProductKernel& kernel, std::int64_t madds)
      : loop_(peak_loop_for(kernel.name)), threads_(usable_cores()) {
    const std::uint64_t per_round = loop_(1);
    // As many multiply-adds as the product, and at least a million rounds
    // (about 1 ms), so that the threads' start weighs little.
    rounds_ = std::max<std::uint64_t>(1'000'000,
                                      static_cast<std::uint64_t>(madds) / threads_ / per_round);
  }
  void measure(benchmark::State& state) {
    state.PauseTiming();
    rates_.push_back(peak_on_threads(loop_, threads_, rounds_).rate());
    state.ResumeTiming();
  }
  double median() {
    std::sort(rates_.begin(), rates_.end());
    return rates_.empty() ? 0 : rates_[rates_.size() / 2];
  }

 private:
  PeakLoop loop_;
  unsigned threads_;
  std::uint64_t rounds_ = 1;
  std::vector<double> rates_;
};

// Items are multiply-adds; peak_share is their rate as a share of the peak
// of `kernel` on the cores that the product ran on (one core's times their
// count), all_core_share as a share of all usable cores running the peak
// loop at once beside it (when `beside` measured it).
void count_madds(benchmark::State& state, const ProductKernel& kernel, std::int32_t cores = 1,
                 PeakBeside* beside = nullptr, std::int64_t products = 1) {
  const std::int64_t madds = products * state.range(0) * state.range(0) * state.range(0);
  const PeakRates& peak = peak_rates(kernel);
  state.SetItemsProcessed(state.iterations() * madds);
  state.counters["peak_share"] =
      benchmark::Counter(static_cast<double>(madds) / (peak.one_core * cores),
                         benchmark::Counter::kIsIterationInvariantRate);
  if (beside != nullptr && beside->median() > 0) {
    state.counters["all_core_share"] =
        benchmark::Counter(static_cast<double>(madds) / beside->median(),
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["all_core_peak"] = beside->median();
  }
  state.counters["cores"] = cores;
}

std::int32_t cores_used(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  return column_part_count(n, n, n, usable_cores());
}

// The peak loop alone on one core, so that its rate shows beside the
// kernels'.
void BM_Peak(benchmark::State& state, const ProductKernel* kernel) {
  const PeakLoop loop = peak_loop_for(kernel->name);
  std::uint64_t madds = 0;
  for (auto _ : state) madds += loop(1'000'000);
  state.SetItemsProcessed(static_cast<std::int64_t>(madds));
}

// The peak loop on every usable core at once, a thread for each, not pinned:
// what the products cut into parts are judged against.
void BM_PeakAllCores(benchmark::State& state, const ProductKernel* kernel) {
  const PeakLoop loop = peak_loop_for(kernel->name);
  const unsigned threads = usable_cores();
  std::uint64_t madds = 0;
  for (auto _ : state) {
    const PeakRun run = peak_on_threads(loop, threads, 4'000'000);
    state.SetIterationTime(run.seconds);
    madds += run.madds;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(madds));
  state.counters["cores"] = threads;
}

void BM_MatrixProduct(benchmark::State& state) {
  Operands operands(static_cast<std::int32_t>(state.range(0)));
  PeakBeside beside(last_supported_kernel(), state.range(0) * state.range(0) * state.range(0));
  for (auto _ : state) {
    MatrixTemporary t = matrix_product(operands.a, operands.b);
    benchmark::DoNotOptimize(t.elements()[0]);
    release_temporary(t);
    beside.measure(state);
  }
  count_madds(state, last_supported_kernel(), cores_used(state), &beside);
}

void BM_TripleLoopProduct(benchmark::State& state) {
  Operands operands(static_cast<std::int32_t>(state.range(0)));
  PeakBeside beside(last_supported_kernel(), state.range(0) * state.range(0) * state.range(0));
  for (auto _ : state) {
    triple_loop_product(operands.a, operands.b, operands.result);
    benchmark::DoNotOptimize(operands.result.elements()[0]);
    beside.measure(state);
  }
  count_madds(state, last_supported_kernel(), cores_used(state), &beside);
}

// Both products as the program forms them, in one step: C and D.
void BM_BothProducts(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  Operands operands(n);
  IntMatrix c;
  allocate_matrix(c, n, n);
  PeakBeside beside(last_supported_kernel(), 2 * state.range(0) * state.range(0) * state.range(0));
  for (auto _ : state) {
    both_products(operands.a, operands.b, c, operands.result);
    benchmark::DoNotOptimize(c.elements()[0]);
    beside.measure(state);
  }
  release_matrix(c);
  count_madds(state, last_supported_kernel(), cores_used(state), &beside, 2);
}

// One kernel of the table on one core, so that the portable one is measured
// too.
void BM_Kernel(benchmark::State& state, const ProductKernel* kernel, const KernelProduct* product) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  Operands operands(n);
  ThreadCrew none;  // one core: no member is asked for
  for (auto _ : state) {
    run_in_column_parts(
        *product,
        {operands.a.elements(), operands.b.elements(), operands.result.elements(), n, n, n}, 1,
        none);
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
              {64, 300, 1000, 2000, 3000}, 9);
  sizes.apply(benchmark::RegisterBenchmark("BM_BothProducts", BM_BothProducts)
                  ->Unit(benchmark::kMillisecond)
                  ->UseRealTime(),
              {64, 300, 1000, 2000, 3000}, 9);
  sizes.apply(benchmark::RegisterBenchmark("BM_TripleLoopProduct", BM_TripleLoopProduct)
                  ->Unit(benchmark::kMillisecond)
                  ->UseRealTime(),
              {64, 300, 1000, 2000, 3000}, 9);
  for (const ProductKernel& kernel : product_kernels()) {
    if (!kernel.supported()) continue;
    const std::string name(kernel.name);
    sizes.apply(benchmark::RegisterBenchmark(("BM_Peak/" + name).c_str(), BM_Peak, &kernel));
    sizes.apply(
        benchmark::RegisterBenchmark(("BM_PeakAllCores/" + name).c_str(), BM_PeakAllCores, &kernel)
            ->UseManualTime());
    sizes.apply(benchmark::RegisterBenchmark(("BM_Blocked/" + name).c_str(), BM_Kernel, &kernel,
                                             &kernel.multiply)
                    ->Unit(benchmark::kMillisecond),
                {300, 1000, 2000}, 9);
  }
}

}  // namespace matris
