#include "console/standard_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "console/fast_paths.h"
#include "console/gathered_output.h"
#include "console/layer_state.h"

namespace matris {
namespace {

void raise_write_error(std::optional<ErrorCode> code) {
  if (code) raise_runtime_error(*code, ErrorContext::write);
}

bool is_due(OutputDue moment) {
  return moment != OutputDue::before_read || gathered().flush_before_reads;
}

// The one place where the steps' threads are dismissed and what is due is
// written out; the error that a cut record raises, not raised yet.
std::optional<ErrorCode> make_ready(OutputDue moment) {
  const Gathered& out = gathered();
  // A read of a regular file never waits: the threads are kept for the
  // next step while the statements read one.
  if (moment != OutputDue::before_read || !out.gathering || out.flush_before_reads) {
    step_crew().dismiss();
  }
  if (!out.gathering || !is_due(moment)) return std::nullopt;
  return flush();
}

}  // namespace

bool init_standard_output(Platform& platform) {
  Gathered& out = gathered();
  out = Gathered{};
  out.platform = &platform;
  // Gathering is a fast path: without it every piece is written at once,
  // as at a terminal.
  if (!fast_paths() || platform.is_terminal(Stream::output)) return true;
  const bool flush_before_reads = !platform.is_regular_file(Stream::input);
  // Not with new, not even its non-throwing form, which throws inside: with
  // memory this short the runtime may have had no room for its exception space.
  out.space.reset(platform.take_block(kOutputBufferSize));
  if (!out.space) return false;
  out.gathering = true;
  out.flush_before_reads = flush_before_reads;
  out.input.restart(platform.input_delivered());
  return true;
}

IoResult write_raw(Stream to, std::string_view bytes) {
  Gathered& out = gathered();
  if (bytes.empty()) return {};
  if (to != Stream::output || !out.gathering) return out.platform->write(to, bytes);
  gather(bytes);
  return {bytes.size(), IoFailure::none};
}

void write_record(bool line_end, std::string_view record) {
  if (line_end) write_raw(Stream::output, kLineEnd);
  if (record.empty()) return;  // a record of its control blank alone writes nothing
  Gathered& out = gathered();
  if (out.gathering) {
    gather(record);
    out.record_end = out.used;
    return;
  }
  const IoResult result = out.platform->write(Stream::output, record);
  if (result.bytes < record.size()) raise_write_error(record_write_error(result.failure));
}

char* reserve_record(std::size_t bytes) {
  Gathered& out = gathered();
  if (!out.gathering || goes_out_before(out.used, bytes)) return nullptr;
  out.reserved = bytes;
  return out.space.get() + out.used;
}

void commit_record(bool line_end, std::size_t length) {
  Gathered& out = gathered();
  if ((line_end ? kLineEnd.size() : 0) + length > out.reserved) {
    throw std::logic_error("a record laid out past the room reserved for it");
  }
  out.reserved = 0;
  if (line_end) {
    note(std::string_view(out.space.get() + out.used, kLineEnd.size()));
    out.used += kLineEnd.size();
  }
  if (length == 0) return;  // as write_record, which writes nothing for it
  note(std::string_view(out.space.get() + out.used, length));
  out.used += length;
  out.record_end = out.used;
}

void ready_for(OutputDue moment) {
  const std::optional<ErrorCode> failed = make_ready(moment);
  if (moment != OutputDue::close_down) raise_write_error(failed);
}

void note_input_delivered(std::uint64_t delivered) {
  Gathered& out = gathered();
  if (out.gathering) out.input.moved(out.used, delivered);
}

RuntimeError ready_for_error_report(const RuntimeError& error) {
  const std::optional<ErrorCode> failed = make_ready(OutputDue::end_of_run);
  // The run ends at the first record that did not go out, where the
  // statements one at a time would have stopped reading: whoever reads the
  // file next reads on from there.
  Gathered& out = gathered();
  if (out.input_at_failure) {
    const std::uint64_t delivered = out.platform->input_delivered();
    for (std::uint64_t back = delivered - std::min(delivered, *out.input_at_failure); back > 0;) {
      const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(back, 1U << 30));
      out.platform->give_back_input_ahead(part);
      back -= part;
    }
  }
  if (failed) return RuntimeError{*failed, ErrorContext::write, kConsoleUnitName};
  return error;
}

Platform& layer_platform() { return *gathered().platform; }

}  // namespace matris
