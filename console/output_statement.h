// Console output statements: integer and text items laid out into records of
// the fixed layout, each record's line end deferred until the next thing
// happens on the console.
#ifndef MATRIS_CONSOLE_OUTPUT_STATEMENT_H_
#define MATRIS_CONSOLE_OUTPUT_STATEMENT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace matris {

class RecordTemplate;

// Memory that a statement lays its records out into instead of standard
// output, for a step that lays out many statements on several threads: each
// record after its line end, the bytes standard output would have taken.
struct RecordSpace {
  char* next = nullptr;  // where the next line end or record goes
  bool line_end_pending = false;
  // Room that a record needs at `next` beyond its own bytes: its blanks are
  // laid out in blocks that may reach past its end.
  static constexpr std::size_t kSlack = 16;
};

// Where a statement's records go, fixed when the statement is made. A sink
// gives room for a record (reserve, or nullptr for none), takes the record
// laid out there (commit) or in the statement's own buffer (write), and
// says whether a line end is pending before the next record.
//
// The layer's standard output: the record laid out in place in the gathered
// output when it fits there, and otherwise written with write_record; the
// statement's kind set for its errors. Only the layer's thread may use it.
class LayerRecords {
 public:
  void begin_statement();
  bool line_end_pending() const;
  char* reserve(std::size_t bytes);
  void commit(bool line_end, std::size_t length);
  void write(bool line_end, std::string_view record);
};

// A piece's memory: it touches nothing of the layer's, so that a statement
// on it may run on any thread, and it cannot fail (the space has room for
// every record, and RecordSpace::kSlack bytes more).
class MemoryRecords {
 public:
  explicit MemoryRecords(RecordSpace& space) : space_(&space) {}
  void begin_statement() {}
  bool line_end_pending() const { return space_->line_end_pending; }
  char* reserve(std::size_t) { return space_->next; }
  void commit(bool line_end, std::size_t length);
  void write(bool line_end, std::string_view record);

 private:
  RecordSpace* space_;
};

// One output statement whose records go to `Sink`. Use: begin, then
// put_integer and put_text in the order of the items, then end; the object
// may serve one statement after another. Items are laid out as they are put;
// a record is written when the next one begins or at end, so the statement
// writes exactly the records, in the writes, that laying it out at end
// would. On the layer's standard output a record that cannot be written
// raises 6421 or 6422.
template <typename Sink>
class BasicOutputStatement {
 public:
  BasicOutputStatement() = default;
  explicit BasicOutputStatement(Sink sink) : sink_(sink) {}

  void begin();
  void put_integer(std::int32_t value);
  // The `count` integers at values, values + stride, ... as put_integer puts
  // them one after another, in one loop: a field within the record is laid
  // out with no more than its blanks and digits.
  void put_integers(const std::int32_t* values, std::ptrdiff_t stride, std::int32_t count);
  // The first `length` characters; a negative length is 0.
  void put_text(const char* characters, std::int32_t length);
  void put_text(std::string_view text);
  int end();

  // A whole statement of the template's items: its record laid out already,
  // or, when the build keeps to the rules, its items put one by one. Writes
  // what begin, the puts of its items and end would.
  void put(const RecordTemplate& record);

  // The most bytes that a statement writes whose texts take `text_columns`
  // columns in all beside `integers` integers (a field of 11 or 12 columns
  // each): its records' characters, and for each record its line end and
  // at most one blank where it begins, a record holding at least 60
  // characters but for its last.
  static constexpr std::size_t most_bytes(std::size_t text_columns, std::size_t integers) {
    const std::size_t columns = text_columns + 12 * integers;
    return columns + 3 * (columns / 60 + 2);
  }

 private:
  static constexpr std::int32_t kColumns = 79;  // after the control blank
  // The blanks before an item are written as one block of this size, and the
  // characters after them overwrite the rest.
  static constexpr std::int32_t kBlankBlock = 16;
  // A unit's record buffer, as large as its input block: the control blank,
  // the record's columns and the blank block laid out past them fit in it.
  static constexpr std::size_t kRecordBufferBytes = 132;
  static_assert(kRecordBufferBytes >= 1 + kColumns + kBlankBlock);
  static_assert(RecordSpace::kSlack >= kBlankBlock);

  void start_record();
  void end_record();
  void next_record();
  char* make_room(std::int32_t count);
  void put_characters(std::string_view chars);

  Sink sink_;
  // The record cursor. A record is laid out straight into the sink when the
  // longest record and its line end fit there, so that it is copied once,
  // and otherwise in `record_`.
  std::array<char, kRecordBufferBytes> record_;
  char* characters_ = nullptr;  // where the character after the control blank goes
  std::int32_t length_ = -1;    // characters after the control blank; -1: not even that yet
  std::int32_t columns_left_ = kColumns;
  std::int32_t pending_blanks_ = 1;  // the control blank of the first record
  bool in_place_ = false;
  bool line_end_ = false;  // the pending line end goes out before this record
  bool separator_due_ = false;
};

// The layer's statements, and those that lay out into a piece's memory.
using OutputStatement = BasicOutputStatement<LayerRecords>;
using MemoryStatement = BasicOutputStatement<MemoryRecords>;
extern template class BasicOutputStatement<LayerRecords>;
extern template class BasicOutputStatement<MemoryRecords>;

// A statement of texts and integer fields that fits one record whatever its
// integers are (an integer's field is 11 columns wide, or 12 right after
// another integer), laid out once: a new statement of it lays out only its
// integers again. Build it with text and integer in the order of the items;
// set the integers; BasicOutputStatement::put writes it.
class RecordTemplate {
 public:
  RecordTemplate& text(std::string_view text);
  RecordTemplate& integer();
  // Sets integer `index` (from 0, in the order of the items) and rewrites its
  // field.
  void set_integer(std::size_t index, std::int32_t value);
  // The record's characters after its control blank.
  std::string_view characters() const { return {characters_.data(), length_}; }
  // Copies characters() to `at` in fixed blocks of 16, with no call to the C
  // library's copy (which costs more than the copy for so few bytes): the
  // blocks may reach up to RecordSpace::kSlack - 1 bytes past their end.
  // Returns where they end.
  char* copy_characters(char* at) const {
    for (std::size_t done = 0; done < length_; done += kCopyBlock) {
      std::memcpy(at + done, characters_.data() + done, kCopyBlock);
    }
    return at + length_;
  }

 private:
  template <typename Sink>
  friend class BasicOutputStatement;
  // A record has 79 columns after its control blank, and an item that would
  // reach the last of them starts the next record: 78 stay in one.
  static constexpr std::size_t kCapacity = 78;
  static constexpr std::size_t kMaxItems = 8;
  struct Item {
    std::size_t start, end;  // its columns in characters_
    bool is_integer;
  };
  // Room to the next multiple of 16, so that it is copied in blocks of 16.
  static constexpr std::size_t kCopyBlock = 16;
  static_assert(kCopyBlock <= RecordSpace::kSlack + 1);
  std::array<char, (kCapacity + kCopyBlock - 1) / kCopyBlock * kCopyBlock> characters_{};
  std::size_t length_ = 0;
  std::array<Item, kMaxItems> items_{};
  std::size_t count_ = 0;
  std::array<std::int32_t, kMaxItems> values_{};  // by item
  std::array<std::size_t, kMaxItems> fields_{};   // the item of each integer
  std::size_t integers_ = 0;
};

// For the tests and benchmarks: the shortest decimal text of `value` (1 to 11
// characters), as an integer's field holds it.
std::string format_integer(std::int32_t value);

}  // namespace matris

#endif  // MATRIS_CONSOLE_OUTPUT_STATEMENT_H_
