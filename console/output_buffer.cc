#include "console/output_buffer.h"

#include <cstring>

#include "console/console_unit.h"

namespace matris {
namespace {

OutputBuffer& buffer() { return layer().output_buffer; }

Platform& platform() { return *layer().platform; }

// What a record write that took fewer bytes than asked raises, if anything.
std::optional<ErrorCode> record_write_error(IoFailure failure) {
  switch (failure) {
    case IoFailure::access_denied:
      return ErrorCode::access_denied;
    case IoFailure::disk_full:
      return ErrorCode::disk_full;
    default:
      return std::nullopt;
  }
}

void raise_write_error(std::optional<ErrorCode> code) {
  if (code) raise_runtime_error(*code, ErrorContext::write);
}

// The layer's writes are short (a record is at most 79 characters), so the
// buffer is written out only when the next bytes would not fit: each write
// but the last is nearly full.
void gather(std::string_view bytes) {
  OutputBuffer& out = buffer();
  platform().note_gathered(bytes);
  if (out.used + bytes.size() > kOutputBufferSize) flush_output_or_raise();
  if (bytes.size() > kOutputBufferSize) {
    platform().write(Stream::output, bytes);  // a pause message longer than the buffer
    return;
  }
  std::memcpy(out.space.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
}

}  // namespace

void init_output_buffer(OutputBuffer& out, Platform& system, bool output_is_terminal) {
  out = OutputBuffer{};
  out.gathering = !output_is_terminal;
  if (!out.gathering) return;
  out.flush_before_reads = !system.is_regular_file(Stream::input);
  out.space = std::make_unique_for_overwrite<char[]>(kOutputBufferSize);
}

IoResult write_output(std::string_view bytes) {
  if (!buffer().gathering) return platform().write(Stream::output, bytes);
  gather(bytes);
  return {bytes.size(), IoFailure::none};
}

void write_record(std::string_view record) {
  if (record.empty()) return;  // a record of its control blank alone writes nothing
  if (buffer().gathering) {
    gather(record);
    buffer().record_end = buffer().used;
    return;
  }
  const IoResult result = platform().write(Stream::output, record);
  if (result.bytes < record.size()) raise_write_error(record_write_error(result.failure));
}

char* gather_space(std::size_t bytes) {
  OutputBuffer& out = buffer();
  if (!out.gathering || out.used + bytes > kOutputBufferSize) return nullptr;
  return out.space.get() + out.used;
}

void gathered_in_place(std::size_t line_end, std::size_t record) {
  OutputBuffer& out = buffer();
  const char* const at = out.space.get() + out.used;
  if (line_end > 0) platform().note_gathered(std::string_view(at, line_end));
  out.used += line_end;
  if (record == 0) return;  // as write_record, which writes nothing for it
  platform().note_gathered(std::string_view(at + line_end, record));
  out.used += record;
  out.record_end = out.used;
}

std::optional<ErrorCode> flush_output() {
  OutputBuffer& out = buffer();
  if (out.used == 0) return std::nullopt;
  const IoResult result =
      platform().write(Stream::output, std::string_view(out.space.get(), out.used));
  const bool record_cut = result.bytes < out.record_end;
  out.used = 0;
  out.record_end = 0;
  if (!record_cut) return std::nullopt;
  return record_write_error(result.failure);
}

void flush_output_or_raise() { raise_write_error(flush_output()); }

void flush_before_read() {
  if (buffer().flush_before_reads) flush_output_or_raise();
}

RuntimeError error_after_flush(const RuntimeError& error) {
  if (const std::optional<ErrorCode> failed = flush_output()) {
    return RuntimeError{*failed, ErrorContext::write, layer().console.name};
  }
  return error;
}

}  // namespace matris
