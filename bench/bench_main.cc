// The kernel benchmarks of matris. --smoke runs each once at a tiny size.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "bench/bench_sizes.h"

int main(int argc, char** argv) {
  matris::BenchSizes sizes;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The flag is left out of args, because ReportUnrecognizedArguments below would otherwise
    // count it as unknown and end the run with 1.
    if (std::string_view(argv[i]) == "--smoke") {
      sizes.smoke = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // Registration waits until every argument is read, since apply sets sizes and iteration counts
  // right here.
  matris::register_output_benchmarks(sizes);
  matris::register_input_benchmarks(sizes);
  matris::register_product_benchmarks(sizes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
