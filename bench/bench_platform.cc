/*
 * Serves the console layer from memory, so that benchmarks time the layer and not the system.
 * Reads and the input taken ahead share one position, which wraps round the text, while writes are
 * only counted. The text must not be empty, as the position is kept modulo its length.
 */
#include "bench/bench_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace matris {

BenchPlatform::BenchPlatform(std::string input, Input kind)
    : input_(std::move(input)), kind_(kind) {}

IoResult BenchPlatform::read(Stream, std::span<char> into) {
  // A read stops at the end of the text even if there is room for more; the next one starts over.
  // With 3 characters and the position at 1, a read of 8 gives 2 and wraps to 0.
  const std::size_t count = std::min(into.size(), input_.size() - at_);
  std::memcpy(into.data(), input_.data() + at_, count);
  at_ = (at_ + count) % input_.size();
  return {count, IoFailure::none};
}

std::string_view BenchPlatform::input_ahead(std::size_t) {
  if (kind_ != Input::file) return {};
  return std::string_view(input_).substr(at_);
}

void BenchPlatform::take_input_ahead(std::size_t count) { at_ = (at_ + count) % input_.size(); }

IoResult BenchPlatform::write(Stream, std::string_view bytes) {
  bytes_written_ += bytes.size();
  ++writes_;
  return {bytes.size(), IoFailure::none};
}

bool BenchPlatform::is_character_device(Stream) { return false; }

bool BenchPlatform::is_terminal(Stream) { return false; }

bool BenchPlatform::is_regular_file(Stream stream) {
  return stream != Stream::input || kind_ == Input::file;
}

std::optional<std::string> BenchPlatform::environment(std::string_view) { return std::nullopt; }

ChildOutcome BenchPlatform::run_interpreter(const std::string&, const std::string&,
                                            InterpreterSource) {
  return ChildOutcome::not_found;
}

std::optional<std::string> BenchPlatform::default_interpreter() { return std::nullopt; }

void BenchPlatform::discard_typed_input() {}

void BenchPlatform::exit_process(int) { std::abort(); }

}  // namespace matris
