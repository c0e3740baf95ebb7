// What a run of element statements does on the step pipeline, whichever way
// its lines come: the prompts laid out and the values stored on any thread,
// and the pieces written in order through standard output's step object.
// Shared by the run from a file read ahead (element_run.cc) and the run from
// a pipe (pipe_element_run.cc).
#ifndef MATRIS_CONSOLE_STEPS_ELEMENT_JOB_H_
#define MATRIS_CONSOLE_STEPS_ELEMENT_JOB_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "console/block_cursor.h"
#include "console/output_format.h"
#include "console/output_statement.h"
#include "console/plain_lines.h"
#include "console/record_reader.h"
#include "console/runtime_error.h"
#include "console/step_output.h"
#include "console/steps/element_grid.h"
#include "console/steps/step_pipeline.h"

namespace matris {

// The room for `lines` lines, as plain_value reads them.
inline std::size_t line_room(std::size_t lines) { return lines * kLongestLine + kValueReach; }

// What the job keeps beside each slot: the piece's lines, where they begin
// among the run's, and their values on their way to the grid; for a run
// from a pipe, how many of its statements up to the last that reads a
// block.
struct LineRoom {
  std::unique_ptr<char[]> lines;
  std::unique_ptr<std::int32_t[]> values;
  std::size_t bytes = 0;
  std::size_t start = 0;
  std::size_t reading = 0;
};

// Whether a run of element statements may start where `reader` stands: input
// no device, a record of the layer's before the run (its line end pending),
// and the next line not plainly of another shape, as most lines that are
// not plain show at once, at no cost.
bool element_run_may_start(const RecordReader& reader);

// The prompts, stores and writes of a run of element statements.
class ElementJob final : public StepJob {
 public:
  ElementJob(const RecordTemplate& prompt, const ElementGrid& grid, std::int64_t start,
             InputPositions positions)
      : prompt_(prompt), grid_(grid), start_(start), positions_(positions) {}

  // A statement's records: a line end and a prompt.
  std::size_t prompt_bytes() const { return prompt_.characters().size(); }
  std::size_t record_bytes() const { return kLineEnd.size() + prompt_bytes(); }

  // Room for `slots` slots of `lines` lines each, as the pipeline takes
  // them; false when the heap refuses even the list of them.
  bool make_room(std::size_t slots, std::size_t lines);
  bool take_room();
  LineRoom& room(const Piece& piece) { return rooms_[piece.slot]; }

  // The pieces go out through `output`, which writes as_gathered or
  // before_reads.
  void write_through(StepOutput& output, StepOutput::Writes writes) {
    output_ = &output;
    writes_ = writes;
  }

  void lay_out(Piece& piece) const override;
  std::optional<ErrorCode> write(const Piece& piece) override;

  // The run's first few statements on their own, through the gathered
  // output, each told where the input stands for it; `put` counts those
  // whose prompt went there.
  void put_each(const char* lines, std::size_t count, std::size_t& put) const;

  // The records of `count` statements from statement `first` of the run
  // on, laid out at `into` (record_bytes() each, and RecordSpace::kSlack
  // bytes of room after them); where they end.
  char* lay_out_records(std::int64_t first, std::size_t count, char* into) const;

 private:
  void store_values(const Piece& piece, const std::int32_t* values) const;

  const RecordTemplate& prompt_;
  const ElementGrid& grid_;
  std::int64_t start_;  // the run's first statement, counted in the grid
  InputPositions positions_;
  std::size_t lines_ = 0;
  std::vector<LineRoom> rooms_;  // by slot
  StepOutput* output_ = nullptr;
  StepOutput::Writes writes_ = StepOutput::Writes::as_gathered;
};

}  // namespace matris

#endif  // MATRIS_CONSOLE_STEPS_ELEMENT_JOB_H_
