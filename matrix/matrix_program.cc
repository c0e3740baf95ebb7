#include "matrix/matrix_program.h"

#include <string_view>

#include "console/closing_pause.h"
#include "console/input_statement.h"
#include "console/output_statement.h"
#include "matrix/element_entry.h"
#include "matrix/int_matrix.h"
#include "matrix/products.h"
#include "platform/step_times.h"

namespace matris {
namespace {

constexpr std::string_view kBanner[] = {
    "*   *  *****  *   *      *   *   ***   *****",
    "** **    *    *   *      *   *  *   *      *",
    "* * *    *    *   *      *   *  *   *     *",
    "*   *    *    *****      *****  *   *    *",
    "*   *    *    *   *          *  *   *    *",
    "*   *    *    *   *          *  *   *    *",
    "*   *    *    *   *          *   ***     *   Orhan Yeltepe",
};
constexpr std::string_view kFirstDimensions = "Birinci Matrisin Boyutlarini Giriniz:";
constexpr std::string_view kSecondDimensions = "Ikinci Matrisin Boyutlarini Giriniz:";
constexpr std::string_view kMismatch = "Matrisin Boyutlari Yanlis, Tekrar Deneyin!";
constexpr std::string_view kFirstElements = "Birinci Matrisin Degerlerini Giriniz:";
constexpr std::string_view kSecondElements = "Ikinci Matrisin Degerlerini Giriniz:";
constexpr std::string_view kEasyProduct = "Matrisin carpimi (Kolay yoldan)";
constexpr std::string_view kHardProduct = "Matrisin carpimi (Zor yoldan)";
constexpr std::string_view kClosingMessage = "Programi sonlandirmak icin enter a basiniz.";

void show_line(std::string_view text) {
  OutputStatement out;
  out.begin();
  if (!text.empty()) out.put_text(text);
  out.end();
}

void ask_pair(std::string_view prompt, std::int32_t& first, std::int32_t& second) {
  show_line(prompt);
  InputStatement in;
  in.begin();
  in.get_integer(first);
  in.get_integer(second);
  in.end();
}

// Takes the four matrices, asks for the elements of A and B, forms and prints
// both products, and releases the matrices.
void multiply_matrices(std::int32_t rows_a, std::int32_t cols_a, std::int32_t rows_b,
                       std::int32_t cols_b) {
  IntMatrix a, b, c, d;
  allocate_matrix(a, rows_a, cols_a);
  allocate_matrix(b, rows_b, cols_b);
  allocate_matrix(c, rows_a, cols_b);
  allocate_matrix(d, rows_a, cols_b);

  steps_begin();
  enter_matrix_elements(a, kFirstElements);
  step_done("A");
  show_line("");
  enter_matrix_elements(b, kSecondElements);
  step_done("B");

  // D is formed with C, in one step on the same threads: its rows are shown
  // after C's, and nothing shows it before.
  both_products(a, b, c, d);
  step_done("products");
  print_matrix_rows(c, kEasyProduct);
  step_done("C");
  print_matrix_rows(d, kHardProduct);
  step_done("D");

  release_matrix(a);
  release_matrix(b);
  release_matrix(c);
  release_matrix(d);
}

}  // namespace

Dimensions open_dialogue() {
  // The counts keep their values from one attempt to the next: a null reply
  // leaves a count as it was.
  Dimensions d;
  for (const std::string_view row : kBanner) show_line(row);
  show_line("");
  while (true) {
    ask_pair(kFirstDimensions, d.rows_a, d.cols_a);
    ask_pair(kSecondDimensions, d.rows_b, d.cols_b);
    if (d.cols_a == d.rows_b) return d;
    show_line(kMismatch);
  }
}

int complete_dialogue(const Dimensions& counts) {
  multiply_matrices(counts.rows_a, counts.cols_a, counts.rows_b, counts.cols_b);
  closing_pause(kClosingMessage.data(), static_cast<std::int32_t>(kClosingMessage.size()));
  return 0;
}

int run_matrix_program() { return complete_dialogue(open_dialogue()); }

}  // namespace matris
