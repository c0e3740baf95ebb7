#include "matrix/column_parts.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/runtime_error.h"

namespace matris {
namespace {

TEST(ColumnParts, OnlyProductsLargeEnoughAreCut) {
  const struct {
    std::int32_t m, k, p;
    unsigned cores;
    std::int32_t parts;
  } cases[] = {
      {1000, 1000, 1000, 1, 1},     // one core: one part
      {1000, 1000, 1000, 16, 16},   // one a core
      {1000, 1000, 1000, 128, 84},  // at most one a step of 12 columns
      {100, 100, 100, 16, 1},       // a million multiply-adds: not worth a thread
      {1000, 1000, 30, 16, 3},      // 30 columns: three steps at most
      {2048, 2048, 1, 16, 1},       // one column
      {0, 1000, 1000, 16, 1},       // nothing to compute
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.k) + " x " + std::to_string(c.p));
    EXPECT_EQ(column_part_count(c.m, c.k, c.p, c.cores), c.parts);
  }
}

// A product that forms nothing: each column of the result gets the first word
// of its column of b, so that a column left out or written twice shows. Each
// item fills its thread's space with its own number and checks that it is
// still there at the end, so that a space shared by two threads shows too.
struct Record {
  std::mutex lock;
  std::vector<int> item_runs;
  int whole_runs = 0;
  int spaces_overwritten = 0;
  std::set<std::thread::id> threads;
  std::set<const std::uint32_t*> spaces;
} record;

constexpr std::int32_t kItemColumns = 12;
constexpr std::size_t kItemSpace = 1000;

PartPlan ids_plan(std::int32_t, std::int32_t, std::int32_t p, std::int32_t) noexcept {
  PartPlan plan;
  plan.item_columns = kItemColumns;
  plan.items = p / kItemColumns;
  plan.space_words = kItemSpace;
  return plan;
}

void copy_ids(const ProductOperands& o, std::int32_t from, std::int32_t to) {
  for (std::int32_t j = from; j < to; ++j) {
    std::fill(o.result + std::ptrdiff_t{j} * o.m, o.result + std::ptrdiff_t{j + 1} * o.m,
              o.b[std::ptrdiff_t{j} * o.k]);
  }
}

void ids_item(const ProductOperands& o, const PartPlan& plan, std::uint32_t* space,
              std::int32_t item) noexcept {
  const auto mark = static_cast<std::uint32_t>(item);
  std::fill(space, space + kItemSpace, mark);
  copy_ids(o, item * plan.item_columns, (item + 1) * plan.item_columns);
  const bool kept = std::count(space, space + kItemSpace, mark) == kItemSpace;
  const std::lock_guard<std::mutex> hold(record.lock);
  if (!kept) ++record.spaces_overwritten;
  ++record.item_runs[static_cast<std::size_t>(item)];
  record.threads.insert(std::this_thread::get_id());
  record.spaces.insert(space);
}

std::size_t two_words_a_column(std::int32_t, std::int32_t, std::int32_t p) noexcept {
  return 2 * static_cast<std::size_t>(p);
}

// The whole product on one thread writes every word of its space, so that
// the sanitizers see a space too small.
void ids_whole(const ProductOperands& o, std::uint32_t* space) noexcept {
  copy_ids(o, 0, o.p);
  std::fill(space, space + two_words_a_column(o.m, o.k, o.p), 0u);
  const std::lock_guard<std::mutex> hold(record.lock);
  ++record.whole_runs;
}

// 64 x 1024 times 1024 x 1200: 100 items of 12 columns, enough multiply-adds
// for 18 threads.
struct ColumnIds {
  static constexpr std::int32_t m = 64, k = 1024, p = 1200;
  std::vector<std::int32_t> b, result;
  ThreadCrew crew;  // kept from one run to the next, as the program's steps keep theirs
  ColumnIds() : b(std::size_t{k} * p), result(std::size_t{m} * p, -1) {
    for (std::int32_t j = 0; j < p; ++j) b[static_cast<std::size_t>(j) * k] = j;
    record.item_runs.assign(p / kItemColumns, 0);
    record.whole_runs = 0;
    record.spaces_overwritten = 0;
    record.threads.clear();
    record.spaces.clear();
  }
  void run(const KernelProduct& product, unsigned cores) {
    run_in_column_parts(product, {nullptr, b.data(), result.data(), m, k, p}, cores, crew);
  }
  bool every_column_once() const {
    for (std::int32_t j = 0; j < p; ++j) {
      const auto column = result.begin() + std::ptrdiff_t{j} * m;
      if (std::count(column, column + m, j) != m) return false;
    }
    return true;
  }
};

const KernelProduct kIds = {ids_whole, two_words_a_column, ids_plan, ids_item};

// Every count of cores: one core runs the product whole; more run every item
// once, each thread in a space of its own on lines of its own, on no more
// threads than were asked for.
TEST(ColumnParts, EverySplitRunsEachItemOnce) {
  ASSERT_EQ(column_part_count(ColumnIds::m, ColumnIds::k, ColumnIds::p, 64), 18);
  for (unsigned cores = 1; cores <= 19; ++cores) {
    SCOPED_TRACE(std::to_string(cores) + " cores");
    ColumnIds ids;
    ids.run(kIds, cores);
    EXPECT_TRUE(ids.every_column_once());
    if (cores == 1) {
      EXPECT_EQ(record.whole_runs, 1);
      continue;
    }
    EXPECT_EQ(record.whole_runs, 0);
    EXPECT_EQ(std::count(record.item_runs.begin(), record.item_runs.end(), 1),
              ColumnIds::p / kItemColumns);
    EXPECT_EQ(record.spaces_overwritten, 0);
    EXPECT_LE(record.threads.size(), std::min(cores, 18u));
    EXPECT_EQ(record.spaces.size(), record.threads.size());
    for (const std::uint32_t* space : record.spaces) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(space) % 64, 0u);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MATRIS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define MATRIS_SANITIZED 1
#endif
#endif

#if defined(__linux__) && !defined(MATRIS_SANITIZED)
// Threads that cannot start: in a child whose address space has room for
// the items' small spaces but not for a new thread's stack, the threads that
// start (on stacks the C library kept from earlier threads, if any) and the
// calling one take every item. The sanitizers' shadow memory does not fit
// such a limit.
TEST(ColumnParts, ThreadsThatCannotStartLeaveTheirItemsToTheOthers) {
  ColumnIds ids;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{bytes + (rlim_t{4} << 20), bytes + (rlim_t{4} << 20)};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    ids.run(kIds, 18);
    const bool each_once = std::count(record.item_runs.begin(), record.item_runs.end(), 1) ==
                           ColumnIds::p / kItemColumns;
    _exit(ids.every_column_once() && each_once ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// No room for the threads' spaces runs the product whole on the calling
// thread; when its space cannot be had either, 6763 is raised, as for the
// temporary.
PartPlan plan_beyond_the_heap(std::int32_t, std::int32_t, std::int32_t, std::int32_t) noexcept {
  PartPlan plan;
  plan.items = 1;
  plan.space_words = SIZE_MAX / 16;  // more words for all threads than the address space holds
  return plan;
}

std::size_t never_fits(std::int32_t, std::int32_t, std::int32_t) noexcept { return SIZE_MAX / 2; }

TEST(ColumnParts, NoSpaceForTheItemsRunsWholeOrRaises6763) {
  ColumnIds ids;
  ids.run({ids_whole, two_words_a_column, plan_beyond_the_heap, ids_item}, 8);
  EXPECT_EQ(record.whole_runs, 1);
  EXPECT_TRUE(ids.every_column_once());
  for (const unsigned cores : {1u, 8u}) {
    try {
      ids.run({ids_whole, never_fits, plan_beyond_the_heap, ids_item}, cores);
      ADD_FAILURE() << "no error raised on " << cores << " cores";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), 6763);
      EXPECT_EQ(error.context, ErrorContext::general);
    }
  }
}

// The real kernels cut into items give the bits of the plain loop, for one
// product and for two in one step: two blocks of rows and two slices of the
// depth, neither whole, and items whose last one is narrower than the others.
TEST(ColumnParts, KernelsInItemsEqualThePlainLoop) {
  constexpr std::int32_t m = 201, k = 301, p = 499;  // 30 million multiply-adds: 7 threads
  ASSERT_EQ(column_part_count(m, k, p, 8), 7);
  std::mt19937 random(3);
  std::vector<std::int32_t> a(std::size_t{m} * k), b(std::size_t{k} * p),
      expected(std::size_t{m} * p);
  for (std::int32_t& x : a) x = static_cast<std::int32_t>(random());
  for (std::int32_t& x : b) x = static_cast<std::int32_t>(random());
  constexpr std::size_t rows = m, depth = k, columns = p;
  for (std::size_t j = 0; j < columns; ++j) {
    for (std::size_t i = 0; i < rows; ++i) {
      std::uint32_t sum = 0;
      for (std::size_t l = 0; l < depth; ++l) {
        sum += static_cast<std::uint32_t>(a[i + l * rows]) *
               static_cast<std::uint32_t>(b[l + j * depth]);
      }
      expected[j * rows + i] = static_cast<std::int32_t>(sum);
    }
  }
  for (const ProductKernel& kernel : product_kernels()) {
    if (!kernel.supported()) continue;
    SCOPED_TRACE(kernel.name);
    std::vector<std::int32_t> c(expected.size(), -1), d(expected.size(), -1);
    ThreadCrew crew;
    run_in_column_parts(kernel.multiply, {a.data(), b.data(), c.data(), m, k, p}, 8, crew);
    EXPECT_EQ(c, expected);
    std::fill(c.begin(), c.end(), -1);
    const ProductOperands both[] = {{a.data(), b.data(), c.data(), m, k, p},
                                    {a.data(), b.data(), d.data(), m, k, p}};
    run_in_column_parts(kernel.multiply, both, 8, crew);
    EXPECT_EQ(c, expected);
    EXPECT_EQ(d, expected);
  }
}

}  // namespace
}  // namespace matris
