// For the tests of the element runs: the dialogue that they run on the fake
// platform, whatever delivers its input.
#ifndef MATRIS_TESTS_ELEMENT_DIALOGUE_H_
#define MATRIS_TESTS_ELEMENT_DIALOGUE_H_

#include <cstdint>
#include <vector>

#include "console/closing_pause.h"
#include "console/output_statement.h"
#include "console/steps/element_run.h"

namespace matris {

// A heading, the element statements of a grid of rows x columns kept column
// by column, as a matrix is, then the closing pause, whose reply shows where
// the statements left the input block; `values` gets the grid's values, row
// by row, before the pause.
inline void element_dialogue(std::int32_t rows, std::int32_t columns,
                             std::vector<std::int32_t>& values) {
  OutputStatement heading;
  heading.begin();
  heading.put_text("Degerler:");
  heading.end();
  std::vector<std::int32_t> elements(static_cast<std::size_t>(rows) *
                                     static_cast<std::size_t>(columns));
  const ElementGrid grid{elements.data(), 1, rows, rows, columns};
  RecordTemplate prompt;
  prompt.integer().text(".Satir, ").integer().text(".Sutun degerini giriniz:");
  put_element_statements(prompt, grid);
  for (std::int32_t i = 1; i <= rows; ++i) {
    for (std::int32_t j = 1; j <= columns; ++j) values.push_back(grid.element(i, j));
  }
  closing_pause("Son", 3);
}

}  // namespace matris

#endif  // MATRIS_TESTS_ELEMENT_DIALOGUE_H_
