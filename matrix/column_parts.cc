#include "matrix/column_parts.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "console/runtime_error.h"
#include "matrix/int_matrix.h"

namespace matris {
namespace {

constexpr std::size_t kLineBytes = 64;

std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

// `words` words starting on a line of the cache, so that vector loads of
// packed words do not straddle lines; none are taken for no words.
class LineSpace {
 public:
  // False when the heap refuses or the size does not fit.
  bool take(std::size_t words) {
    block_.reset();
    if (words == 0) return true;
    if (words > (SIZE_MAX - kLineBytes) / sizeof(std::uint32_t)) return false;
    block_ = WordBlock::uninitialised(words * sizeof(std::uint32_t) + kLineBytes);
    return static_cast<bool>(block_);
  }

  std::uint32_t* words() const {
    if (!block_) return nullptr;
    // The heap's blocks are aligned to a word at least.
    const auto start = reinterpret_cast<std::uintptr_t>(block_.data());
    const std::size_t skip = (round_up(start, kLineBytes) - start) / sizeof(std::uint32_t);
    return reinterpret_cast<std::uint32_t*>(block_.data()) + skip;
  }

 private:
  WordBlock block_;
};

// The items of `plan` on the calling thread and up to `helpers` members of
// `crew`: every thread takes the next item until none is left. So a thread
// that starts late, or runs on a core busy elsewhere, does less, and the
// items of a member that cannot be started are done by the others. The
// members there are take items at once; the calling thread starts the
// others one at a time, each taking items as soon as it is there, since a
// start can cost as much as an item (a millisecond under Wine).
//
// Why the threads are safe: each item writes its own block of its result
// and works in its thread's own space, the results are apart from one
// another and from a and b, which are only read, and every member's item is
// done before this returns.
void run_items(const KernelProduct& product, std::span<const ProductOperands> operands,
               const PartPlan& plan, std::uint32_t* spaces, std::size_t stride, ThreadCrew& crew,
               unsigned helpers) {
  const std::int64_t items = std::int64_t{plan.items} * static_cast<std::int64_t>(operands.size());
  std::atomic<std::int64_t> next{0};
  const auto work = [&](std::int32_t thread) noexcept {
    std::uint32_t* const space =
        spaces ? spaces + stride * static_cast<std::size_t>(thread) : nullptr;
    for (std::int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
      product.item(operands[static_cast<std::size_t>(i / plan.items)], plan, space,
                   static_cast<std::int32_t>(i % plan.items));
    }
  };
  const auto member_work = [&work](unsigned member) noexcept {
    work(static_cast<std::int32_t>(member) + 1);
  };
  unsigned launched = std::min(crew.size(), helpers);
  crew.launch(0, launched, member_work);
  for (; launched < helpers && crew.enlist(launched + 1) > launched; ++launched) {
    crew.launch(launched, 1, member_work);
  }
  work(0);
  crew.wait();
}

}  // namespace

std::int32_t column_part_count(std::int32_t m, std::int32_t k, std::int32_t p, unsigned cores) {
  const std::int64_t madds = std::int64_t{m} * k * p;
  const std::int64_t steps = (std::int64_t{p} + kColumnsPerStep - 1) / kColumnsPerStep;
  const std::int64_t parts = std::min({std::int64_t{cores}, madds / kMaddsPerPart, steps});
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, parts));
}

void run_in_column_parts(const KernelProduct& product, std::span<const ProductOperands> operands,
                         unsigned cores, ThreadCrew& crew) {
  if (operands.empty()) return;
  const ProductOperands& o = operands.front();
  const std::int32_t threads = column_part_count(o.m, o.k, o.p, cores);
  // Everything the items need is taken here, before any thread is handed
  // an item, so that no item can fail: each thread's space, each on lines of
  // its own. When it cannot be had, the products run whole on this thread.
  LineSpace space;
  if (threads > 1) {
    const PartPlan plan = product.plan(o.m, o.k, o.p, threads);
    const std::size_t stride = round_up(plan.space_words, kLineBytes / sizeof(std::uint32_t));
    if (stride <= SIZE_MAX / static_cast<std::size_t>(threads) &&
        space.take(stride * static_cast<std::size_t>(threads))) {
      run_items(product, operands, plan, space.words(), stride, crew,
                static_cast<unsigned>(threads - 1));
      return;
    }
  }
  if (!space.take(product.space_words(o.m, o.k, o.p))) {
    raise_runtime_error(ErrorCode::no_temporary_memory, ErrorContext::general);
  }
  for (const ProductOperands& each : operands) product.run(each, space.words());
}

}  // namespace matris
