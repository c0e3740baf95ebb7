// The gathered output behind standard output, shared by the two that write
// it: standard_output (the layer's writes) and step_output (the object that
// it lends a step). It holds the buffer and the one rule of when its bytes
// go out, where standard input stood for them, and the device they go out
// to: the platform, or, once a step's write failed, the device as that
// step left it. Nothing else includes it; only the layer's thread touches
// it.
#ifndef MATRIS_CONSOLE_GATHERED_OUTPUT_H_
#define MATRIS_CONSOLE_GATHERED_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/output_format.h"
#include "console/runtime_error.h"
#include "platform/platform.h"

namespace matris {

// The one rule of when gathered bytes go out: before `bytes` more that would
// not fit after the `used` bytes gathered (gather, below). The layer's writes
// are short (a record is at most 79 characters), so each write out but the
// last is nearly full.
constexpr bool goes_out_before(std::size_t used, std::size_t bytes) {
  return used + bytes > kOutputBufferSize;
}

// The same rule over `count` statements, each a line end and a record of
// `record` bytes, gathered one after another after `used` bytes, as gather
// takes them: `used` moves on to what is gathered after them, and the
// result is how many of their bytes come before the last write out among
// them, if there is one.
std::optional<std::size_t> last_write_out(std::size_t& used, std::size_t count, std::size_t record);

// What a record write that took fewer bytes than asked raises, if anything.
std::optional<ErrorCode> record_write_error(IoFailure failure);

// What a write out of line ends and records did: every byte before `cut`
// went out (bar pieces lost to failures that are ignored), and the record at
// `cut` raises `error`, if one does.
struct WriteOut {
  std::size_t cut = 0;
  std::optional<ErrorCode> error;
};

// Writes line ends and records as their own writes would have gone out. One
// write takes them all; when it fails in a way that is ignored, only the
// piece it cut is lost, as the failed write of that piece alone would have
// lost it, and the pieces after it go out each with a write of its own, so
// that a failure among them costs no more than its own piece either. A cut
// that raises ends it. Any thread may call it while no other writes.
WriteOut write_out(Platform& platform, std::string_view bytes);

// How far standard input had been delivered, as the statements one at a
// time would have had it, when the gathered bytes from `at` on were gathered.
struct InputMark {
  std::size_t at = 0;
  std::uint64_t delivered = 0;
};

// The marks of what is gathered, in the order of their bytes: the first
// for the start of the buffer, and one more for each place where standard
// input moved on (a read between two records). The first is kept apart, so
// that start-up takes nothing from the heap for them; when a later one
// cannot be had, none are kept, and a failed write gives no input back.
class InputMarks {
 public:
  void restart(std::uint64_t delivered);
  // The input moved on to `delivered` when `used` bytes were gathered.
  void moved(std::size_t used, std::uint64_t delivered);
  // Where the input stood when the byte at `at` was gathered.
  std::optional<std::uint64_t> at(std::size_t at) const;
  std::uint64_t delivered() const { return delivered_; }

 private:
  std::uint64_t first_ = 0;
  std::vector<InputMark> later_;
  std::uint64_t delivered_ = 0;
  bool lost_ = false;
};

// Standard output as a step whose write failed left it: it took the first
// `taken` bytes gathered from where the step began and failed with `error`
// at the next. Every write out from then on meets it in the device's place,
// so that the rules, which take the step's statements again, fail at the
// statement and with the bytes that they would have failed with; once the
// write that meets the failure is made, the device itself takes the writes
// again, as it would take them after that write had failed (a device that
// failed once may take them, a full one fails them again).
struct FailedDevice {
  std::size_t at = 0;     // where the next write out starts, from where the step began
  std::size_t taken = 0;  // the device took everything before this, nothing after
  std::size_t noted = 0;  // the platform was told of the bytes before this
  ErrorCode error = ErrorCode::disk_full;
  bool met = false;  // the write that meets the failure was made
  WriteOut write(std::size_t bytes);
};

struct FreeSpace {
  void operator()(char* space) const { std::free(space); }
};

struct Gathered {
  Platform* platform = nullptr;
  bool gathering = false;
  bool flush_before_reads = false;         // standard input is not a regular file
  std::unique_ptr<char, FreeSpace> space;  // kOutputBufferSize bytes while gathering
  std::size_t used = 0;
  std::size_t record_end = 0;  // bytes up to the end of the last record's characters
  std::size_t reserved = 0;    // the room that reserve_record gave last
  InputMarks input;            // where standard input stood for what is gathered
  // Where it stood for the first record that a write out cut, which the run
  // ends at: the input is given back to it before the error is reported.
  std::optional<std::uint64_t> input_at_failure;
  std::optional<FailedDevice> failed;  // once a step's write failed
};

// The one gathered output, made afresh by init_standard_output. Inline: the
// layer reaches it for every record.
inline constinit Gathered gathered_state;
inline Gathered& gathered() { return gathered_state; }

// The device as a step whose write failed left it, until the rules meet the
// failure again.
inline FailedDevice* failed_device() {
  Gathered& out = gathered();
  return out.failed && !out.failed->met ? &*out.failed : nullptr;
}

// Writes out what is gathered and empties the buffer, whatever the result.
// When the write stops short of the end of a record's characters, returns the
// error that write_record raises for the failure; nothing otherwise, so that
// a failure that cuts only line ends or the pause's message is ignored, as
// their own writes ignore it. `taken`, when given, is set to how many bytes
// went out.
std::optional<ErrorCode> flush(std::size_t* taken = nullptr);

// Tells the platform of bytes about to be gathered, unless a step that
// failed told it of them before.
inline void note(std::string_view bytes) {
  Gathered& out = gathered();
  const FailedDevice* const failed = failed_device();
  if (failed != nullptr && failed->at + out.used + bytes.size() <= failed->noted) return;
  out.platform->note_gathered(bytes);
}

// Gathers `bytes`, the platform told of them, after writing out what is
// gathered when they would not fit (raising as a cut record raises): the
// one place where the rule above writes the buffer out.
inline void gather(std::string_view bytes) {
  Gathered& out = gathered();
  note(bytes);
  if (goes_out_before(out.used, bytes.size())) {
    if (const std::optional<ErrorCode> failed = flush()) {
      raise_runtime_error(*failed, ErrorContext::write);
    }
  }
  if (bytes.size() > kOutputBufferSize) {
    // A pause message longer than the buffer, whose result is ignored.
    if (FailedDevice* const failed = failed_device()) {
      failed->write(bytes.size());
    } else {
      out.platform->write(Stream::output, bytes);
    }
    return;
  }
  std::memcpy(out.space.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
}

}  // namespace matris

#endif  // MATRIS_CONSOLE_GATHERED_OUTPUT_H_
