/*
 * Answers the program's stream, environment and interpreter calls from a script held in memory,
 * and records what the program did. Input comes from a queue of steps or from one file image, and
 * the file wins when both are set. Reads, writes, runs and discards go into one ordered log whose
 * entries hold an index rather than bytes, and events() joins each entry to the log that has its
 * bytes. The setters take no lock, while read and write do, so the script has to be in place
 * before threads use the fake.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace matris {
namespace {

// The result indexes arrays of three, so the values of Stream must stay within 0 to 2.
std::size_t slot(Stream stream) { return static_cast<std::size_t>(stream); }

FakePlatform::MisuseHandler misuse_handler = nullptr;

}  // namespace

void FakePlatform::set_misuse_handler(MisuseHandler handler) { misuse_handler = handler; }

void FakePlatform::report_misuse(std::string_view what) {
  if (misuse_handler != nullptr) misuse_handler(what);
}

void FakePlatform::misuse(std::string_view what) {
  // Recorded before the handler is called, so the entry is there even if the handler throws.
  misuses_.emplace_back(what);
  report_misuse(what);
}

void FakePlatform::add_input(std::string_view bytes) {
  // Steps hold offsets, not views, because scripted_ may move as it grows. "ab" and then "cde"
  // give [0, 2) and [2, 5).
  steps_.push_back({scripted_.size(), scripted_.size() + bytes.size()});
  scripted_.append(bytes);
}

void FakePlatform::add_read_failure(IoFailure failure) {
  // The empty range makes peek_input find nothing in front of a failure.
  steps_.push_back({scripted_.size(), scripted_.size(), failure});
}

void FakePlatform::end_input() { input_ended_ = true; }

void FakePlatform::set_input_file(std::string_view bytes) {
  file_ = std::string(bytes);
  file_offset_ = 0;
  regular_files_[slot(Stream::input)] = true;
}

// The least that the flavours promise: what was asked for, fewer only at the
// file's end, so that a caller meets every edge of a view.
std::string_view FakePlatform::input_ahead(std::size_t wanted) {
  if (!file_) return {};
  // Looking does not move the offset. At most 65536 bytes are shown, however many are wanted.
  return std::string_view(*file_).substr(file_offset_, std::min(wanted, std::size_t{64} * 1024));
}

void FakePlatform::take_input_ahead(std::size_t count) {
  // Compared with what remains instead of adding to the offset, so a huge count cannot overflow.
  // The offset never passes the file's size, so the subtraction cannot wrap.
  if (!file_ || count > file_->size() - file_offset_) {
    misuse("more input taken than was ahead");
    return;
  }
  file_offset_ += count;
}

void FakePlatform::give_back_input_ahead(std::size_t count) {
  if (!file_ || count > file_offset_) {
    misuse("more input given back than was delivered");
    return;
  }
  file_offset_ -= count;
}

std::size_t FakePlatform::peek_input(std::size_t skip, std::span<char> into) {
  if (!input_pipe_ || file_ || next_step_ == steps_.size()) return 0;
  const ReadStep& step = steps_[next_step_];
  // Also keeps the subtraction below from wrapping. With 5 bytes left in the step and a skip of 2,
  // at most 3 are copied.
  if (step.end - step.begin <= skip) return 0;
  const std::size_t count = std::min(into.size(), step.end - step.begin - skip);
  if (count == 0) return 0;
  std::memcpy(into.data(), scripted_.data() + step.begin + skip, count);
  ++peeks_;
  return count;
}

void FakePlatform::set_character_device(Stream stream, bool is_device) {
  devices_[slot(stream)] = is_device;
  terminals_[slot(stream)] = is_device;
}

void FakePlatform::set_null_device(Stream stream) {
  devices_[slot(stream)] = true;
  terminals_[slot(stream)] = false;
}

void FakePlatform::set_regular_file(Stream stream, bool is_regular) {
  regular_files_[slot(stream)] = is_regular;
}

void FakePlatform::fail_writes(Stream stream, IoFailure failure, std::size_t room) {
  faults_[slot(stream)].failure = failure;
  faults_[slot(stream)].room = room;
}

void FakePlatform::fail_write_at(Stream stream, IoFailure failure, std::size_t at) {
  faults_[slot(stream)].once = failure;
  // The position counts from the first byte in the stream's write log, not from this call.
  faults_[slot(stream)].once_at = at;
}

void FakePlatform::set_environment(const std::string& name, const std::string& value) {
  environment_[name] = value;
}

void FakePlatform::set_interpreter_outcome(const std::string& interpreter, ChildOutcome outcome) {
  outcomes_[interpreter] = outcome;
}

void FakePlatform::set_default_interpreter(std::optional<std::string> interpreter) {
  default_interpreter_ = std::move(interpreter);
}

void PieceLog::reserve() {
  bytes_.reserve(1024);
  ends_.reserve(32);
}

std::vector<std::string> PieceLog::strings() const {
  std::vector<std::string> pieces;
  pieces.reserve(size());
  for (const std::string_view piece : *this) pieces.emplace_back(piece);
  return pieces;
}

const PieceLog& FakePlatform::writes(Stream stream) const { return writes_[slot(stream)]; }

// Entries in log_ still index the pieces moved out here, so events() must not be called for these
// writes afterwards.
PieceLog FakePlatform::take_writes(Stream stream) { return std::move(writes_[slot(stream)]); }

std::vector<FakeEvent> FakePlatform::events() const {
  std::vector<FakeEvent> events;
  events.reserve(log_.size());
  for (const Entry& entry : log_) {
    std::string_view bytes;
    switch (entry.kind) {
      case FakeEvent::Kind::read:
        bytes = delivered_[entry.index];
        break;
      case FakeEvent::Kind::write:
        bytes = writes_[slot(entry.stream)][entry.index];
        break;
      case FakeEvent::Kind::run:
        bytes = runs_[entry.index].command;
        break;
      case FakeEvent::Kind::discard:
        break;
    }
    events.push_back({entry.kind, entry.stream, std::string(bytes)});
  }
  return events;
}

IoResult FakePlatform::read(Stream from, std::span<char> into) {
  if (from != Stream::input) misuse("a read of a stream other than standard input");
  // Called before the lock is taken, so a watcher may itself read or write through the fake
  // without deadlock.
  if (watcher_) watcher_(FakeEvent::Kind::read, from);
  const std::lock_guard<std::mutex> lock(log_mutex_);
  ++reads_;
  // The index is that of the piece about to be added, so every path below must add exactly one
  // piece to delivered_, an empty one if nothing was read. Otherwise later entries would show the
  // wrong bytes.
  log_.push_back({FakeEvent::Kind::read, from, delivered_.size()});
  if (file_ && from == Stream::input) {
    const std::string_view bytes = std::string_view(*file_).substr(file_offset_, into.size());
    std::memcpy(into.data(), bytes.data(), bytes.size());
    delivered_.add(bytes);
    file_offset_ += bytes.size();
    if (bytes.empty()) return {0, IoFailure::end_of_input};
    return {bytes.size(), IoFailure::none};
  }
  if (next_step_ == steps_.size()) {
    if (!input_ended_) misuse("a read beyond the scripted input");
    delivered_.add("");
    return {0, IoFailure::end_of_input};
  }
  ReadStep& step = steps_[next_step_];
  if (step.failure != IoFailure::none) {
    // A failure step is used up by one read, and the next read goes on with the step after it.
    ++next_step_;
    delivered_.add("");
    return {0, step.failure};
  }
  const std::size_t count = std::min(into.size(), step.end - step.begin);
  const std::string_view bytes = std::string_view(scripted_).substr(step.begin, count);
  std::memcpy(into.data(), bytes.data(), count);
  delivered_.add(bytes);
  step.begin += count;
  if (step.begin == step.end) ++next_step_;
  // Reached with an empty step, which add_input makes from no bytes, or with an empty buffer.
  if (count == 0) return {0, IoFailure::end_of_input};
  return {count, IoFailure::none};
}

IoResult FakePlatform::write(Stream to, std::string_view bytes) {
  if (watcher_) watcher_(FakeEvent::Kind::write, to);
  const std::lock_guard<std::mutex> lock(log_mutex_);
  WriteFault& fault = faults_[slot(to)];
  std::size_t taken = bytes.size();
  // With room for 10, a first write of 6 is taken whole and leaves 4; a second write of 6 takes 4
  // and fails, and later ones take nothing.
  if (fault.failure != IoFailure::none) taken = std::min(taken, fault.room);
  fault.room -= std::min(fault.room, taken);
  PieceLog& writes = writes_[slot(to)];
  IoFailure failure = fault.failure;
  if (const std::size_t before = writes.bytes().size();
      fault.once != IoFailure::none && fault.once_at < before + taken) {
    // With once_at 10 and 6 bytes already written, a write of 8 takes 4. A write ending exactly at
    // byte 10 is served whole. If the stream is already past the position, the minimum gives 0
    // instead of wrapping.
    taken = fault.once_at - std::min(fault.once_at, before);
    // The exchange disarms the fault, so it strikes once.
    failure = std::exchange(fault.once, IoFailure::none);
  }
  log_.push_back({FakeEvent::Kind::write, to, writes.size()});
  writes.add(bytes.substr(0, taken));
  // A failure is reported only with a short write, so an empty write succeeds even when no room is
  // left.
  if (taken < bytes.size()) return {taken, failure};
  return {taken, IoFailure::none};
}

void FakePlatform::note_gathered(std::string_view piece) { gathered_.add(piece); }

bool FakePlatform::is_character_device(Stream stream) { return devices_[slot(stream)]; }

bool FakePlatform::is_terminal(Stream stream) { return terminals_[slot(stream)]; }

bool FakePlatform::is_regular_file(Stream stream) { return regular_files_[slot(stream)]; }

std::optional<std::string> FakePlatform::environment(std::string_view name) {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

ChildOutcome FakePlatform::run_interpreter(const std::string& interpreter,
                                           const std::string& command, InterpreterSource source) {
  if (watcher_) watcher_(FakeEvent::Kind::run, Stream::input);
  // As in read, the index names the run pushed below. The stream is only a filler here.
  log_.push_back({FakeEvent::Kind::run, Stream::input, runs_.size()});
  const auto found = outcomes_.find(interpreter);
  // An interpreter without a scripted outcome counts as having run.
  const ChildOutcome outcome = found == outcomes_.end() ? ChildOutcome::ran : found->second;
  runs_.push_back({interpreter, command, outcome, source});
  return outcome;
}

std::optional<std::string> FakePlatform::default_interpreter() { return default_interpreter_; }

char* FakePlatform::take_block(std::size_t bytes) {
  return refuse_blocks_ ? nullptr : Platform::take_block(bytes);
}

void FakePlatform::discard_typed_input() {
  log_.push_back({FakeEvent::Kind::discard, Stream::input, 0});
}

// The throw unwinds the caller's stack, so destructors run on the way to run_until_exit, and a
// catch-all handler in between would stop it.
void FakePlatform::exit_process(int status) { throw FakeExit{status}; }

int run_until_exit(const std::function<void()>& body) {
  try {
    // Only FakeExit is caught; other exceptions pass on to the caller.
    body();
  } catch (const FakeExit& exit) {
    return exit.status;
  }
  FakePlatform::report_misuse("the body returned without ending the process");
  return -1;
}

}  // namespace matris
