#include "platform/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace matris {
namespace {

std::size_t slot(Stream stream) { return static_cast<std::size_t>(stream); }

FakePlatform::MisuseHandler misuse_handler = nullptr;

}  // namespace

void FakePlatform::set_misuse_handler(MisuseHandler handler) { misuse_handler = handler; }

void FakePlatform::report_misuse(std::string_view what) {
  if (misuse_handler != nullptr) misuse_handler(what);
}

void FakePlatform::misuse(std::string_view what) {
  misuses_.emplace_back(what);
  report_misuse(what);
}

void FakePlatform::add_input(std::string_view bytes) { steps_.push_back({std::string(bytes)}); }

void FakePlatform::add_read_failure(IoFailure failure) { steps_.push_back({"", failure}); }

void FakePlatform::end_input() { input_ended_ = true; }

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
  faults_[slot(stream)] = {failure, room};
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

const std::string& FakePlatform::written(Stream stream) const { return written_[slot(stream)]; }

std::vector<std::string> FakePlatform::writes(Stream stream) const {
  std::vector<std::string> taken;
  for (const FakeEvent& event : events_) {
    if (event.kind == FakeEvent::Kind::write && event.stream == stream)
      taken.push_back(event.bytes);
  }
  return taken;
}

IoResult FakePlatform::read(Stream from, std::span<char> into) {
  if (from != Stream::input) misuse("a read of a stream other than standard input");
  ++reads_;
  FakeEvent& event = events_.emplace_back(FakeEvent{FakeEvent::Kind::read, from, {}});
  if (steps_.empty()) {
    if (!input_ended_) misuse("a read beyond the scripted input");
    return {0, IoFailure::end_of_input};
  }
  ReadStep& step = steps_.front();
  if (step.failure != IoFailure::none) {
    const IoFailure failure = step.failure;
    steps_.pop_front();
    return {0, failure};
  }
  const std::size_t count = std::min(into.size(), step.bytes.size());
  std::memcpy(into.data(), step.bytes.data(), count);
  event.bytes.assign(step.bytes, 0, count);
  step.bytes.erase(0, count);
  if (step.bytes.empty()) steps_.pop_front();
  if (count == 0) return {0, IoFailure::end_of_input};
  return {count, IoFailure::none};
}

IoResult FakePlatform::write(Stream to, std::string_view bytes) {
  WriteFault& fault = faults_[slot(to)];
  std::size_t taken = bytes.size();
  if (fault.failure != IoFailure::none) taken = std::min(taken, fault.room);
  fault.room -= std::min(fault.room, taken);
  written_[slot(to)].append(bytes.substr(0, taken));
  events_.push_back({FakeEvent::Kind::write, to, std::string(bytes.substr(0, taken))});
  if (taken < bytes.size()) return {taken, fault.failure};
  return {taken, IoFailure::none};
}

void FakePlatform::note_gathered(std::string_view piece) { gathered_.emplace_back(piece); }

bool FakePlatform::is_character_device(Stream stream) { return devices_[slot(stream)]; }

bool FakePlatform::is_terminal(Stream stream) { return terminals_[slot(stream)]; }

bool FakePlatform::is_regular_file(Stream stream) { return regular_files_[slot(stream)]; }

std::optional<std::string> FakePlatform::environment(std::string_view name) {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

ChildOutcome FakePlatform::run_interpreter(const std::string& interpreter,
                                           const std::string& command) {
  events_.push_back({FakeEvent::Kind::run, Stream::input, command});
  const auto found = outcomes_.find(interpreter);
  const ChildOutcome outcome = found == outcomes_.end() ? ChildOutcome::ran : found->second;
  runs_.push_back({interpreter, command, outcome});
  return outcome;
}

std::optional<std::string> FakePlatform::default_interpreter() { return default_interpreter_; }

void FakePlatform::discard_typed_input() {
  events_.push_back({FakeEvent::Kind::discard, Stream::input, {}});
}

void FakePlatform::exit_process(int status) { throw FakeExit{status}; }

int run_until_exit(const std::function<void()>& body) {
  try {
    body();
  } catch (const FakeExit& exit) {
    return exit.status;
  }
  FakePlatform::report_misuse("the body returned without ending the process");
  return -1;
}

}  // namespace matris
