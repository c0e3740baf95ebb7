#include "console/steps/element_job.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "console/layer_state.h"
#include "console/standard_output.h"

namespace matris {

bool element_run_may_start(const RecordReader& reader) {
  if (reader.from_device() || !output_unit().line_end_pending()) return false;
  const std::string_view rest = reader.rest();
  return plain_line(rest.data(), rest.data() + rest.size()) != kNotPlain;
}

bool ElementJob::make_room(std::size_t slots, std::size_t lines) {
  lines_ = lines;
  try {
    rooms_.reserve(slots);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ElementJob::take_room() {
  LineRoom room;
  room.lines.reset(new (std::nothrow) char[line_room(lines_)]);
  room.values.reset(new (std::nothrow) std::int32_t[lines_]);
  if (!room.lines || !room.values) return false;
  rooms_.push_back(std::move(room));
  return true;
}

// Lays out the piece's prompts, each after its line end, and stores its
// values.
void ElementJob::lay_out(Piece& piece) const {
  const LineRoom& room = rooms_[piece.slot];
  RecordTemplate prompt = prompt_;
  ElementGrid::Place at = grid_.place(start_ + piece.first);
  prompt.set_integer(0, at.row);
  char* out = piece.out;
  const char* line = room.lines.get();
  for (std::size_t k = 0; k < piece.count; ++k) {
    prompt.set_integer(1, at.column);
    std::memcpy(out, kLineEnd.data(), kLineEnd.size());
    // Its last blocks reach into the next record's place, or the slack.
    out = prompt.copy_characters(out + kLineEnd.size());
    std::size_t length = 0;
    room.values[k] = plain_value(line, length);
    line += length;
    if (++at.column > grid_.columns && k + 1 < piece.count) {
      at.column = 1;
      prompt.set_integer(0, ++at.row);
    }
  }
  piece.bytes = static_cast<std::size_t>(out - piece.out);
  store_values(piece, room.values.get());
}

// Stores the values of a piece column by column: a column's elements in the
// piece's rows lie side by side when the grid is kept column by column, as
// a matrix is, where row by row every store would reach a line of the
// cache, and often a page, of its own. A piece shorter than a row has one
// element a column.
void ElementJob::store_values(const Piece& piece, const std::int32_t* values) const {
  const auto count = static_cast<std::int64_t>(piece.count);
  const std::int64_t columns = grid_.columns;
  const ElementGrid::Place at = grid_.place(start_ + piece.first);
  for (std::int64_t n = 0; n < std::min(count, columns); ++n) {
    // Statement n is the piece's first in its column; the others follow a
    // row apart.
    const bool next_row = at.column + n > columns;
    std::int32_t* element =
        &grid_.element(at.row + (next_row ? 1 : 0), at.column + n - (next_row ? columns : 0));
    for (std::int64_t k = n; k < count; k += columns, element += grid_.row_stride) {
      *element = values[k];
    }
  }
}

std::optional<ErrorCode> ElementJob::write(const Piece& piece) {
  // Statement k of the piece was put once the lines before it were read:
  // walks back from the piece's last line end over the lines asked for.
  const auto delivered = [this, &piece](std::size_t first, std::span<std::uint64_t> into) {
    const LineRoom& room = rooms_[piece.slot];
    std::size_t line = room.bytes;  // where line k + 1 begins
    for (std::size_t k = piece.count; k-- > first;) {
      do --line;
      while (line > 0 && room.lines[line - 1] != '\n');
      into[k - first] = positions_.delivered_after(room.start + line);
    }
  };
  if (writes_ == StepOutput::Writes::before_reads) {
    return output_->write_before_reads({piece.out, piece.bytes}, rooms_[piece.slot].reading,
                                       record_bytes());
  }
  return output_->write_as_gathered({piece.out, piece.bytes}, piece.count, prompt_bytes(),
                                    delivered);
}

void ElementJob::put_each(const char* lines, std::size_t count, std::size_t& put) const {
  RecordTemplate prompt = prompt_;
  const char* line = lines;
  for (std::size_t k = 0; k < count; ++k) {
    const ElementGrid::Place at = grid_.place(start_ + static_cast<std::int64_t>(k));
    prompt.set_integer(0, at.row);
    prompt.set_integer(1, at.column);
    note_input_delivered(positions_.delivered_after(static_cast<std::size_t>(line - lines)));
    std::size_t length = 0;
    grid_.element(at.row, at.column) = plain_value(line, length);
    line += length;
    write_record(true, prompt.characters());
    ++put;
  }
}

char* ElementJob::lay_out_records(std::int64_t first, std::size_t count, char* into) const {
  RecordTemplate prompt = prompt_;
  for (std::size_t k = 0; k < count; ++k) {
    const ElementGrid::Place at = grid_.place(start_ + first + static_cast<std::int64_t>(k));
    prompt.set_integer(0, at.row);
    prompt.set_integer(1, at.column);
    std::memcpy(into, kLineEnd.data(), kLineEnd.size());
    into = prompt.copy_characters(into + kLineEnd.size());
  }
  return into;
}

}  // namespace matris
