// A scripted platform for tests and fuzz targets: reads come from a queue of
// steps, writes are recorded per stream and can be made to fail, and
// exit_process throws FakeExit so that a caller can watch the process end. It
// links no test framework: a misuse of the script is recorded, and passed to
// the misuse handler when one is set (the unit tests fail the test with it,
// the fuzz targets abort).
#ifndef MATRIS_PLATFORM_FAKE_PLATFORM_H_
#define MATRIS_PLATFORM_FAKE_PLATFORM_H_

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace matris {

struct FakeExit {
  int status;
};

// One entry of the fake's log, in the order the calls came.
struct FakeEvent {
  enum class Kind {
    read,     // a read of `stream`; `bytes` is what it delivered
    write,    // a write to `stream`; `bytes` is what it took
    run,      // an attempt to run an interpreter; `bytes` is the command line
    discard,  // what was typed on `stream` and not yet read was dropped
  };
  Kind kind = Kind::read;
  Stream stream = Stream::input;
  std::string bytes;
  bool operator==(const FakeEvent&) const = default;
};

// How GoogleTest shows an event; defined with the unit tests' misuse handler.
void PrintTo(const FakeEvent& event, std::ostream* out);

// Pieces of bytes kept end to end in one string: each write of a stream, or
// each piece of gathered output. Cheap to add to, since the fuzz targets run
// through many of them.
class PieceLog {
 public:
  void add(std::string_view piece) {
    if (ends_.empty()) reserve();
    bytes_.append(piece);
    ends_.push_back(bytes_.size());
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t k) const {
    const std::size_t start = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(start, ends_[k] - start);
  }
  // Every piece, end to end.
  const std::string& bytes() const { return bytes_; }
  std::string take_bytes() && { return std::move(bytes_); }
  std::vector<std::string> strings() const;
  bool operator==(const PieceLog&) const = default;

  class Iterator {
   public:
    Iterator(const PieceLog& log, std::size_t k) : log_(&log), k_(k) {}
    std::string_view operator*() const { return (*log_)[k_]; }
    Iterator& operator++() {
      ++k_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const PieceLog* log_;
    std::size_t k_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  // Room for a short run's pieces, taken with the first.
  void reserve();

  std::string bytes_;
  std::vector<std::size_t> ends_;
};

struct ChildRun {
  std::string interpreter;
  std::string command;
  ChildOutcome outcome = ChildOutcome::ran;
  InterpreterSource source = InterpreterSource::named;
};

class FakePlatform final : public Platform {
 public:
  FakePlatform() { log_.reserve(256); }

  // Called with a description of each misuse as it happens.
  using MisuseHandler = void (*)(std::string_view what);
  // The handler of every fake from now on; nullptr records misuse only.
  static void set_misuse_handler(MisuseHandler handler);
  // Reports a misuse that no fake saw, such as a body that never exited.
  static void report_misuse(std::string_view what);

  // One read step: a read takes at most what it asks of the front step and
  // leaves the rest there, as a pipe does.
  void add_input(std::string_view bytes);
  // One read that fails with `failure`.
  void add_read_failure(IoFailure failure);
  // Every read after the steps so far reports end_of_input. Without it a read
  // of an empty queue is a misuse.
  void end_input();
  // Standard input is a regular file of these bytes, read ahead as the real
  // flavours read one: each read delivers all it asks for unless the file
  // ends, and input_ahead shows what the next reads will deliver. Replaces
  // the read steps.
  void set_input_file(std::string_view bytes);
  // Standard input is a pipe that peek_input can look into, fed by the read
  // steps: each is a piece that arrives once the one before it has been read
  // whole, so that what is there to look at, and what one read delivers, is
  // the rest of the front step (none before a failure or at the end).
  void set_input_pipe() { input_pipe_ = true; }
  // How many looks peek_input has answered with bytes.
  int peeks() const { return peeks_; }
  // How far the file's bytes have been delivered: where the offset of
  // standard input stands at exit.
  std::size_t input_file_offset() const { return file_offset_; }

  // A character device is a terminal unless set_null_device says otherwise.
  void set_character_device(Stream stream, bool is_device);
  // A character device that is no terminal, as the null device.
  void set_null_device(Stream stream);
  // No stream is a regular file unless a test says so.
  void set_regular_file(Stream stream, bool is_regular);
  // Writes to `stream` take at most `room` more bytes in all, then fail.
  void fail_writes(Stream stream, IoFailure failure, std::size_t room = 0);
  // The one write to `stream` that reaches past its byte `at` (counted over
  // all its writes) takes only the bytes before it and fails with `failure`;
  // the writes before and after it are served.
  void fail_write_at(Stream stream, IoFailure failure, std::size_t at);
  void set_environment(const std::string& name, const std::string& value);
  void set_interpreter_outcome(const std::string& interpreter, ChildOutcome outcome);
  void set_default_interpreter(std::optional<std::string> interpreter);
  // take_block refuses every block from now on.
  void refuse_blocks() { refuse_blocks_ = true; }
  // Called at each read, write and run, before it is carried out, on the
  // thread that makes it: a test's look at the program at that moment.
  using Watcher = std::function<void(FakeEvent::Kind kind, Stream stream)>;
  void watch_calls(Watcher watcher) { watcher_ = std::move(watcher); }

  // Everything the writes to `stream` took.
  const std::string& written(Stream stream) const { return writes(stream).bytes(); }
  // What each write to `stream` took, in order.
  const PieceLog& writes(Stream stream) const;
  // Every read, write and run in the order they came.
  std::vector<FakeEvent> events() const;
  // The pieces of standard output that the layer gathered instead of writing
  // them: what a console would have got, one write each.
  const PieceLog& gathered() const { return gathered_; }
  // The same logs handed over, for a caller that is done with the fake: it
  // keeps empty ones, and its events no longer show their bytes.
  PieceLog take_writes(Stream stream);
  PieceLog take_gathered() { return std::move(gathered_); }
  // Every attempt to run an interpreter, with how it ended.
  const std::vector<ChildRun>& runs() const { return runs_; }
  int reads() const { return reads_; }
  const std::vector<std::string>& misuses() const { return misuses_; }

  IoResult read(Stream from, std::span<char> into) override;
  IoResult write(Stream to, std::string_view bytes) override;
  std::string_view input_ahead(std::size_t wanted) override;
  void take_input_ahead(std::size_t count) override;
  void give_back_input_ahead(std::size_t count) override;
  std::uint64_t input_delivered() const override { return file_ ? file_offset_ : 0; }
  std::size_t peek_input(std::size_t skip, std::span<char> into) override;
  void note_gathered(std::string_view piece) override;
  bool watches_gathered() const override { return true; }
  bool is_character_device(Stream stream) override;
  bool is_terminal(Stream stream) override;
  bool is_regular_file(Stream stream) override;
  std::optional<std::string> environment(std::string_view name) override;
  ChildOutcome run_interpreter(const std::string& interpreter, const std::string& command,
                               InterpreterSource source) override;
  std::optional<std::string> default_interpreter() override;
  void discard_typed_input() override;
  char* take_block(std::size_t bytes) override;
  [[noreturn]] void exit_process(int status) override;

 private:
  // Its bytes are [begin, end) of scripted_.
  struct ReadStep {
    std::size_t begin = 0;
    std::size_t end = 0;
    IoFailure failure = IoFailure::none;
  };
  struct WriteFault {
    IoFailure failure = IoFailure::none;
    std::size_t room = 0;
    IoFailure once = IoFailure::none;  // fail_write_at's
    std::size_t once_at = 0;
  };

  void misuse(std::string_view what);

  std::string scripted_;  // the bytes of every read step, end to end
  std::vector<ReadStep> steps_;
  std::size_t next_step_ = 0;
  bool input_ended_ = false;
  bool input_pipe_ = false;
  int peeks_ = 0;
  std::optional<std::string> file_;  // standard input as a regular file
  std::size_t file_offset_ = 0;
  int reads_ = 0;
  std::array<bool, 3> devices_{};
  std::array<bool, 3> terminals_{};
  std::array<bool, 3> regular_files_{};
  std::array<PieceLog, 3> writes_;
  PieceLog delivered_;  // what each read delivered
  std::array<WriteFault, 3> faults_;
  std::map<std::string, std::string, std::less<>> environment_;
  std::map<std::string, ChildOutcome> outcomes_;
  std::optional<std::string> default_interpreter_ = "/bin/sh";
  bool refuse_blocks_ = false;
  Watcher watcher_;
  // The log in order: each entry names the piece of the stream's log, the
  // read or the run that holds its bytes.
  struct Entry {
    FakeEvent::Kind kind;
    Stream stream;
    std::size_t index;
  };
  // Reads and writes may come from two threads at once (a step reading a
  // pipe while its writer writes): the log and what it names are theirs
  // under this lock.
  std::mutex log_mutex_;
  std::vector<Entry> log_;
  PieceLog gathered_;
  std::vector<ChildRun> runs_;
  std::vector<std::string> misuses_;
};

// Runs `body` until it ends the process; returns the exit status. A body that
// returns without exiting is a misuse, and gives -1.
int run_until_exit(const std::function<void()>& body);

}  // namespace matris

#endif  // MATRIS_PLATFORM_FAKE_PLATFORM_H_
