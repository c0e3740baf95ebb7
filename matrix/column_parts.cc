#include "matrix/column_parts.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "console/runtime_error.h"
#include "matrix/int_matrix.h"

namespace matris {
namespace {

// Each part's packing space starts on a line of the cache of its own, so
// that vector loads of packed words do not straddle lines and no two parts
// write to one line.
constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kLineWords = kLineBytes / sizeof(std::uint32_t);

std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

// The packing spaces of `count` parts, `words` each, every one on a line of
// its own; none is taken for no words.
class PartSpaces {
 public:
  // False when the heap refuses or the size does not fit.
  bool take(std::size_t words, std::int32_t count) {
    block_.reset();
    stride_ = round_up(words, kLineWords);
    if (words == 0) return true;
    const std::size_t most = (SIZE_MAX - kLineBytes) / sizeof(std::uint32_t);
    if (stride_ < words || stride_ > most / static_cast<std::size_t>(count)) return false;
    block_ = WordBlock::uninitialised(
        stride_ * static_cast<std::size_t>(count) * sizeof(std::uint32_t) + kLineBytes);
    return static_cast<bool>(block_);
  }
  void give_back() { block_.reset(); }

  std::uint32_t* of_part(std::int32_t i) const {
    if (!block_) return nullptr;
    // The heap's blocks are aligned to a word at least.
    const auto start = reinterpret_cast<std::uintptr_t>(block_.data());
    const std::size_t skip = (round_up(start, kLineBytes) - start) / sizeof(std::uint32_t);
    return reinterpret_cast<std::uint32_t*>(block_.data()) + skip +
           stride_ * static_cast<std::size_t>(i);
  }

 private:
  WordBlock block_;
  std::size_t stride_ = 0;
};

}  // namespace

std::int32_t column_part_count(std::int32_t m, std::int32_t k, std::int32_t p, unsigned cores) {
  const std::int64_t madds = std::int64_t{m} * k * p;
  const std::int64_t steps = (std::int64_t{p} + kColumnsPerStep - 1) / kColumnsPerStep;
  const std::int64_t parts = std::min({std::int64_t{cores}, madds / kMaddsPerPart, steps});
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, parts));
}

void run_in_column_parts(const KernelProduct& product, const std::int32_t* a, const std::int32_t* b,
                         std::int32_t* result, std::int32_t m, std::int32_t k, std::int32_t p,
                         unsigned cores) {
  std::int32_t parts = column_part_count(m, k, p, cores);
  // Part i has the columns from first(i) up to first(i + 1): whole steps, the
  // last part what is left.
  const std::int64_t steps = (std::int64_t{p} + kColumnsPerStep - 1) / kColumnsPerStep;
  const auto first = [&](std::int32_t i) {
    if (i == parts) return p;
    return static_cast<std::int32_t>(steps * i / parts * kColumnsPerStep);
  };

  // Everything the parts need is taken here, before any thread starts, so
  // that no part can fail: every part's space, and room for the threads.
  // When either cannot be had, the product runs as one part.
  std::unique_ptr<std::thread[]> threads;
  PartSpaces spaces;
  if (parts > 1) {
    const auto widest = static_cast<std::int32_t>((steps + parts - 1) / parts * kColumnsPerStep);
    threads.reset(new (std::nothrow) std::thread[static_cast<std::size_t>(parts - 1)]);
    if (!threads || !spaces.take(product.space_words(m, k, widest), parts)) {
      threads.reset();
      spaces.give_back();
      parts = 1;
    }
  }
  if (parts == 1 && !spaces.take(product.space_words(m, k, p), 1)) {
    raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  }

  const auto run_part = [&](std::int32_t i) noexcept {
    const std::int32_t from = first(i);
    product.run(a, b + std::ptrdiff_t{from} * k, result + std::ptrdiff_t{from} * m, m, k,
                first(i + 1) - from, spaces.of_part(i));
  };
  // Why the threads are safe: part i writes only the result's columns
  // [first(i), first(i + 1)) and its own space, no two parts share a column,
  // a and b are only read, and every thread is joined before this returns.
  std::int32_t started = 0;
  for (; started < parts - 1; ++started) {
    try {
      threads[static_cast<std::size_t>(started)] = std::thread(run_part, started + 1);
    } catch (const std::exception&) {
      break;  // no more threads: the parts left run on this one
    }
  }
  for (std::int32_t i = started + 1; i < parts; ++i) run_part(i);
  run_part(0);
  for (std::int32_t i = 0; i < started; ++i) threads[static_cast<std::size_t>(i)].join();
}

}  // namespace matris
