// The layer's start-up with the heap refusing one allocation after another:
// every shortage ends the run with the 6700 frame and status 1. The test has
// a binary of its own, since it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "console/console_unit.h"
#include "console/fast_paths.h"
#include "platform/fake_platform.h"

namespace {

// While at 0 or more, the allocation that finds it at 0 is refused; the ones
// before and after it are served.
long refuse_countdown = -1;

void* allocate(std::size_t size) {
  if (refuse_countdown >= 0 && refuse_countdown-- == 0) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  return allocate(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return allocate(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace matris {
namespace {

TEST(StartUp, EveryShortageOfTheLayersStorageEndsWith6700) {
  if (!fast_paths()) GTEST_SKIP() << "gathered output is a fast path, and this build has none";
  // A console on both streams, and files, where output is gathered.
  for (const bool console : {true, false}) {
    bool started = false;
    for (long refused = 0; !started; ++refused) {
      SCOPED_TRACE(testing::Message()
                   << (console ? "console" : "files") << ", allocation " << refused << " refused");
      FakePlatform fake;
      fake.set_character_device(Stream::input, console);
      fake.set_character_device(Stream::output, console);
      int status = -1;
      try {
        refuse_countdown = refused;
        const std::optional<int> failed = init_console_layer(fake);
        started = refuse_countdown >= 0;  // the start-up took fewer allocations
        refuse_countdown = -1;
        status = failed.value_or(0);
      } catch (const std::bad_alloc&) {
        refuse_countdown = -1;
        ADD_FAILURE() << "the shortage escaped the start-up";
        break;
      }
      if (started) {
        EXPECT_EQ(status, 0);
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_NE(fake.written(Stream::error).find("F6700"), std::string::npos);
        EXPECT_EQ(fake.written(Stream::output), "");
      }
    }
  }
}

// The gathering buffer comes from the platform's heap, which fails without a
// throw (a runtime short of memory may be unable to throw).
TEST(StartUp, ARefusedGatheringBufferEndsWith6700) {
  FakePlatform fake;
  fake.refuse_blocks();
  EXPECT_EQ(init_console_layer(fake), std::optional<int>(1));
  EXPECT_NE(fake.written(Stream::error).find("F6700"), std::string::npos);
  EXPECT_EQ(fake.written(Stream::output), "");
}

}  // namespace
}  // namespace matris
