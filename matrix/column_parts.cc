#include "matrix/column_parts.h"

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace matris {

std::int32_t column_part_count(std::int32_t m, std::int32_t k, std::int32_t p, unsigned cores) {
  const std::int64_t madds = std::int64_t{m} * k * p;
  const std::int64_t steps = (std::int64_t{p} + kColumnsPerStep - 1) / kColumnsPerStep;
  const std::int64_t parts = std::min({std::int64_t{cores}, madds / kMaddsPerPart, steps});
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, parts));
}

void run_in_column_parts(ProductKernel::Product product, const std::int32_t* a,
                         const std::int32_t* b, std::int32_t* result, std::int32_t m,
                         std::int32_t k, std::int32_t p) {
  const std::int32_t parts = column_part_count(m, k, p, usable_cores());
  if (parts <= 1) {
    product(a, b, result, m, k, p);
    return;
  }
  // Part i has the columns from first(i) up to first(i + 1): whole steps, the
  // last part what is left.
  const std::int64_t steps = (std::int64_t{p} + kColumnsPerStep - 1) / kColumnsPerStep;
  const auto first = [&](std::int32_t i) {
    if (i == parts) return p;
    return static_cast<std::int32_t>(steps * i / parts * kColumnsPerStep);
  };
  const auto run_part = [&](std::int32_t i) {
    const std::int32_t from = first(i);
    product(a, b + std::ptrdiff_t{from} * k, result + std::ptrdiff_t{from} * m, m, k,
            first(i + 1) - from);
  };

  std::vector<std::thread> threads;
  std::vector<char> done;
  try {
    threads.reserve(static_cast<std::size_t>(parts - 1));
    done.assign(static_cast<std::size_t>(parts), 0);
  } catch (const std::bad_alloc&) {
    product(a, b, result, m, k, p);  // no room even to keep the threads
    return;
  }
  for (std::int32_t i = 1; i < parts; ++i) {
    try {
      threads.emplace_back([&run_part, &done, i] {
        try {
          run_part(i);
          done[static_cast<std::size_t>(i)] = 1;
        } catch (...) {
          // Left undone: the calling thread runs it again below.
        }
      });
    } catch (const std::exception&) {
      break;  // no more threads, or no room for one: the parts left run on this one
    }
  }
  try {
    run_part(0);
    done[0] = 1;
  } catch (...) {
    // Run again below, alone: the other parts' memory is given back by then.
  }
  for (std::thread& thread : threads) thread.join();
  for (std::int32_t i = 0; i < parts; ++i) {
    if (!done[static_cast<std::size_t>(i)]) run_part(i);
  }
}

}  // namespace matris
