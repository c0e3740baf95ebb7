// A platform for benchmarks: standard output and error swallow what they are
// given, standard input serves one text over and over, and nothing is a
// character device, as when the program runs from a file to a file (the
// file read ahead, as the flavours read it) or from a pipe to a file.
#ifndef MATRIS_BENCH_BENCH_PLATFORM_H_
#define MATRIS_BENCH_BENCH_PLATFORM_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace matris {

class BenchPlatform final : public Platform {
 public:
  enum class Input { file, pipe };

  // Reads deliver `input` again and again, never its end.
  explicit BenchPlatform(std::string input = "\n", Input kind = Input::file);

  std::size_t bytes_written() const { return bytes_written_; }
  std::size_t writes() const { return writes_; }

  IoResult read(Stream from, std::span<char> into) override;
  // From a file, the rest of the text is what is read ahead.
  std::string_view input_ahead(std::size_t wanted) override;
  void take_input_ahead(std::size_t count) override;
  IoResult write(Stream to, std::string_view bytes) override;
  bool is_character_device(Stream stream) override;
  bool is_terminal(Stream stream) override;
  bool is_regular_file(Stream stream) override;
  std::optional<std::string> environment(std::string_view name) override;
  ChildOutcome run_interpreter(const std::string& interpreter, const std::string& command,
                               InterpreterSource source) override;
  std::optional<std::string> default_interpreter() override;
  void discard_typed_input() override;
  [[noreturn]] void exit_process(int status) override;

 private:
  std::string input_;
  Input kind_;
  std::size_t at_ = 0;
  std::size_t bytes_written_ = 0;
  std::size_t writes_ = 0;
};

}  // namespace matris

#endif  // MATRIS_BENCH_BENCH_PLATFORM_H_
