// A small terminal for the tests: a grid of cells that takes what the live
// view sends (text, CR, LF, cursor home, clear to the line's end, clear
// below, a cursor position, the screen's modes, reverse video on and off,
// the bell) as a terminal with line wrap off shows it.
#ifndef SIDTRACK_TESTS_SCREEN_MODEL_HPP
#define SIDTRACK_TESTS_SCREEN_MODEL_HPP

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sidtrack::testing {

class screen_model {
 public:
  screen_model(int columns, int rows, std::string_view fill = " ")
      : columns_(columns),
        cells_(static_cast<std::size_t>(columns * rows), std::string(fill)),
        reversed_(cells_.size(), false) {}

  // Takes `bytes`; false at a sequence this model does not know.
  bool take(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b') {
        const std::size_t end = bytes.find_first_of("HKJhlm", i);
        if (end == std::string_view::npos || bytes[i + 1] != '[') return false;
        const std::string_view sequence = bytes.substr(i, end - i + 1);
        i = end;
        int row = 0, column = 0;
        if (sequence == "\x1b[H") {
          row_ = column_ = 0;
        } else if (std::sscanf(std::string(sequence).c_str(), "\x1b[%d;%dH", &row, &column) == 2) {
          if (row < 1 || column < 1) return false;
          row_ = std::min(row, rows()) - 1;
          column_ = std::min(column, columns_) - 1;
        } else if (sequence == "\x1b[K") {
          clear(row_, column_, row_ + 1);
        } else if (sequence == "\x1b[J") {
          clear(row_, column_, rows());
        } else if (sequence == "\x1b[7m" || sequence == "\x1b[27m") {
          reverse_ = sequence == "\x1b[7m";
        } else if (sequence[2] != '?') {
          return false;
        }
      } else if (c == '\a') {
        ++bells_;
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        if (row_ + 1 < rows()) ++row_;
      } else if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
        if (last_ != nullptr) *last_ += c;  // the rest of a character
      } else {
        // Line wrap off: the cursor stays on the last column, which takes
        // every character past it (and a clear from there erases it).
        last_ = &cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
        *last_ = std::string(1, c);
        reversed_[static_cast<std::size_t>(row_ * columns_ + column_)] = reverse_;
        if (column_ + 1 < columns_) ++column_;
      }
    }
    return true;
  }

  std::string line(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
      text += cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    return text;
  }
  // The line's cells in reverse video as '^', the others as ' '.
  std::string reversed(int row) const {
    std::string marks;
    for (int column = 0; column < columns_; ++column) {
      marks += reversed_[static_cast<std::size_t>(row * columns_ + column)] ? '^' : ' ';
    }
    return marks;
  }
  int bells() const { return bells_; }
  int columns() const { return columns_; }
  int rows() const { return static_cast<int>(cells_.size()) / columns_; }
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    for (int row = 0; row < rows(); ++row) all.push_back(line(row));
    return all;
  }

 private:
  void clear(int row, int column, int end_row) {
    for (int r = row; r < end_row; ++r) {
      for (int c = r == row ? column : 0; c < columns_; ++c) {
        cells_[static_cast<std::size_t>(r * columns_ + c)] = " ";
        reversed_[static_cast<std::size_t>(r * columns_ + c)] = false;
      }
    }
    last_ = nullptr;
  }

  int columns_;
  std::vector<std::string> cells_;
  std::vector<bool> reversed_;
  bool reverse_ = false;
  int bells_ = 0;
  int row_ = 0, column_ = 0;
  std::string* last_ = nullptr;
};

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_SCREEN_MODEL_HPP
