// Makes every misuse of a FakePlatform in the unit tests a failure of the test
// under way, where it happened.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_platform.h"

namespace matris {
namespace {

// Installs a handler during static initialization that turns a reported misuse into a GoogleTest
// failure. The one test here swaps in a recording handler, misuses a fake on purpose, then puts
// the failing handler back for later tests.
void fail_test(std::string_view what) { ADD_FAILURE() << what; }

const bool kInstalled = [] {
  FakePlatform::set_misuse_handler(fail_test);
  return true;
}();

// At namespace scope, so the recording lambda reaches it without a capture.
std::vector<std::string> reported;

TEST(FakePlatform, RecordsAndReportsEachMisuse) {
  FakePlatform::set_misuse_handler([](std::string_view what) { reported.emplace_back(what); });
  FakePlatform fake;
  fake.add_input("ab");
  std::array<char, 4> block{};
  EXPECT_EQ(fake.read(Stream::input, block).bytes, 2u);
  fake.read(Stream::input, block);  // nothing scripted and no end of input
  fake.read(Stream::output, block);
  const int status = run_until_exit([] {});
  FakePlatform::set_misuse_handler(fail_test);
  EXPECT_EQ(status, -1);
  // The single read of output accounts for the last two entries: the wrong stream, then nothing
  // scripted.
  const std::vector<std::string> misuses = {"a read beyond the scripted input",
                                            "a read of a stream other than standard input",
                                            "a read beyond the scripted input"};
  EXPECT_EQ(fake.misuses(), misuses);
  std::vector<std::string> all = misuses;
  // Reaches the handler only; the fake's own list stays at three.
  all.push_back("the body returned without ending the process");
  EXPECT_EQ(reported, all);
}

}  // namespace

void PrintTo(const FakeEvent& event, std::ostream* out) {
  // Indexed by enumerator value, so the order must match the enum's.
  constexpr const char* kKinds[] = {"read", "write", "run", "discard"};
  constexpr const char* kStreams[] = {"input", "output", "error"};
  *out << kKinds[static_cast<int>(event.kind)] << '(' << kStreams[static_cast<int>(event.stream)]
       << ", " << ::testing::PrintToString(event.bytes) << ')';
}

}  // namespace matris
