#include "console/step_output.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "console/gathered_output.h"
#include "console/standard_output.h"

namespace matris {
namespace {

// Writes line ends and records as write_out does; nothing for none.
WriteOut write_bytes(Platform& platform, std::string_view bytes) {
  if (bytes.empty()) return {};
  return write_out(platform, bytes);
}

}  // namespace

bool StepOutput::possible(Writes writes) {
  const Gathered& out = gathered();
  if (!out.gathering || out.failed) return false;
  switch (writes) {
    case Writes::at_once:
      return true;
    case Writes::as_gathered:
      return !out.flush_before_reads;
    case Writes::before_reads:
      break;
  }
  return out.flush_before_reads;
}

StepOutput::StepOutput(Writes writes, std::size_t record)
    : writes_(writes), platform_(*gathered().platform) {
  Gathered& out = gathered();
  if (writes == Writes::at_once) {
    if (const std::optional<ErrorCode> failed = flush()) {
      raise_runtime_error(*failed, ErrorContext::write);
    }
    ready_ = true;
    return;
  }
  if (writes == Writes::as_gathered) {
    // A mark for each statement kept that begins in what is kept, and one
    // cut before it.
    const std::size_t marks = kOutputBufferSize / (kLineEnd.size() + record) + 2;
    marks_.reset(new (std::nothrow) InputMark[marks]);
    delivered_.reset(new (std::nothrow) std::uint64_t[marks]);
    if (!marks_ || !delivered_) return;
    mark_room_ = marks;
  }
  // before_reads keeps what was gathered and the records up to the first
  // read, which a buffer's worth of them follows at most; where standard
  // input stood is no matter, since a pipe is never given back.
  kept_room_ = writes == Writes::as_gathered ? kOutputBufferSize : 2 * kOutputBufferSize;
  kept_.reset(new (std::nothrow) char[kept_room_]);
  if (!kept_) return;
  gathered_used_ = out.used;
  gathered_record_end_ = out.record_end;
  used_ = out.used;
  std::memcpy(kept_.get(), out.space.get(), out.used);
  kept_bytes_ = out.used;
  // The buffer still holds the bytes, for a step whose write fails.
  out.used = 0;
  out.record_end = 0;
  ready_ = true;
}

StepOutput::~StepOutput() = default;

// Tells the platform of each line end and record of `bytes`, as gathering
// them would have: a record holds no CR LF.
void StepOutput::note_pieces(std::string_view bytes) const {
  if (!platform_.watches_gathered()) return;
  while (!bytes.empty()) {
    const std::size_t length = bytes.starts_with(kLineEnd)
                                   ? kLineEnd.size()
                                   : std::min(bytes.find(kLineEnd), bytes.size());
    platform_.note_gathered(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
}

std::optional<ErrorCode> StepOutput::write(std::string_view records) {
  note_pieces(records);
  return write_bytes(platform_, records).error;
}

std::optional<ErrorCode> StepOutput::write_as_gathered(std::string_view records, std::size_t count,
                                                       std::size_t record,
                                                       const Delivered& delivered) {
  note_pieces(records);
  const std::size_t each = kLineEnd.size() + record;
  std::optional<ErrorCode> failed;
  std::size_t taken = 0;
  if (const std::optional<std::size_t> cut = last_write_out(used_, count, record)) {
    const WriteOut before = write_bytes(platform_, {kept_.get(), kept_bytes_});
    taken = before.cut;
    failed = before.error;
    if (!failed) {
      const WriteOut up_to_cut = write_bytes(platform_, records.substr(0, *cut));
      taken += up_to_cut.cut;
      failed = up_to_cut.error;
    }
    kept_begins_gathered_ = false;
    kept_bytes_ = 0;
    mark_count_ = 0;
    keep_marks(count, each, *cut, delivered);
    kept_bytes_ = records.size() - *cut;
    std::memcpy(kept_.get(), records.data() + *cut, kept_bytes_);
  } else {
    keep_marks(count, each, 0, delivered);
    std::memcpy(kept_.get() + kept_bytes_, records.data(), records.size());
    kept_bytes_ += records.size();
  }
  tried_ += records.size();
  taken_ += taken;
  return failed;
}

std::optional<ErrorCode> StepOutput::write_before_reads(std::string_view records,
                                                        std::size_t reading, std::size_t each) {
  note_pieces(records);
  const std::size_t cut = reading * each;
  std::optional<ErrorCode> failed;
  std::size_t taken = 0;
  if (reading > 0 || kept_bytes_ + records.size() > kept_room_) {
    // The second only if statements that read nothing ran past a buffer's
    // worth, which a block's lines cannot: the bytes go out all the same.
    const std::size_t out_to = reading > 0 ? cut : records.size();
    const WriteOut before = write_bytes(platform_, {kept_.get(), kept_bytes_});
    taken = before.cut;
    failed = before.error;
    if (!failed) {
      const WriteOut up_to_cut = write_bytes(platform_, records.substr(0, out_to));
      taken += up_to_cut.cut;
      failed = up_to_cut.error;
    }
    kept_bytes_ = records.size() - out_to;
    std::memcpy(kept_.get(), records.data() + out_to, kept_bytes_);
  } else {
    std::memcpy(kept_.get() + kept_bytes_, records.data(), records.size());
    kept_bytes_ += records.size();
  }
  tried_ += records.size();
  taken_ += taken;
  return failed;
}

// Marks where the input stood for the statements of a piece whose records,
// from byte `from` of the piece on, are kept after the bytes kept so far:
// statement k, at k * each in the piece. One mark for each place where the
// input moved on.
void StepOutput::keep_marks(std::size_t count, std::size_t each, std::size_t from,
                            const Delivered& delivered) {
  const std::size_t first = from / each;
  if (first >= count) return;
  delivered(first, {delivered_.get(), count - first});
  std::size_t kept = mark_count_;
  for (std::size_t k = first; k < count; ++k) {
    const std::size_t at = k * each;
    const InputMark mark{kept_bytes_ + (at > from ? at - from : 0), delivered_[k - first]};
    if (kept == 0 || marks_[kept - 1].delivered != mark.delivered) marks_[kept++] = mark;
  }
  mark_count_ = kept;
}

void StepOutput::finish(std::optional<ErrorCode> failure) {
  if (writes_ == Writes::at_once) return;
  Gathered& out = gathered();
  if (failure) {
    out.used = gathered_used_;
    out.record_end = gathered_record_end_;
    out.failed = FailedDevice{0, taken_, gathered_used_ + tried_, *failure};
    return;
  }
  if (!kept_begins_gathered_ && mark_count_ > 0) out.input.restart(marks_[0].delivered);
  for (std::size_t k = 0; k < mark_count_; ++k) out.input.moved(marks_[k].at, marks_[k].delivered);
  std::memcpy(out.space.get(), kept_.get(), kept_bytes_);
  out.used = kept_bytes_;
  out.record_end = kept_bytes_;
}

void StepOutput::finish_after(ErrorCode failure, std::size_t records_before,
                              std::string_view gathered_again) {
  Gathered& out = gathered();
  const std::size_t base = gathered_used_ + records_before;
  if (gathered_again.size() > kOutputBufferSize) throw std::logic_error("more gathered than fits");
  std::memcpy(out.space.get(), gathered_again.data(), gathered_again.size());
  out.used = gathered_again.size();
  out.record_end = gathered_again.size();
  out.failed = FailedDevice{0, taken_ - base, gathered_used_ + tried_ - base, failure};
}

}  // namespace matris
