// The text-screen grid and its console behaviour (wrap, scroll, BIOS scroll service).
#include "platform/text_screen.h"

#include <algorithm>

namespace platform {

// The grid holds rows * columns cells in row-major order, each starting as a blank in attribute
// 0x07; the cursor starts at row 1, column 1.
TextScreen::TextScreen(int columns, int rows)
    : columns_(columns), rows_(rows), rowsInUse_(rows), cells_(static_cast<size_t>(rows * columns)) {}

// The rows kept in sight stay between 1 and the grid's own row count, so a request for 0 or 40
// rows on a 25-row grid gives 1 or 25.
void TextScreen::SetRowsInUse(int rows) { rowsInUse_ = std::clamp(rows, 1, rows_); }

std::uint8_t TextScreen::MakeAttribute(int fg, int bg) {
  fg &= 31;
  bg &= 7;
  // Foreground bits 0..3 go to bits 0..3, background to bits 4..6, and foreground bit 4 becomes
  // the blink bit 0x80; for example fg 20, bg 1 gives 4 | 0x10 | 0x80 = 0x94.
  return static_cast<std::uint8_t>((fg & 15) | (bg << 4) | ((fg & 16) ? 0x80 : 0));
}

void TextScreen::SetColour(int fg, int bg) {
  fg_ = fg & 31;
  bg_ = bg & 7;
}

std::uint8_t TextScreen::CurrentAttribute() const { return MakeAttribute(fg_, bg_); }

void TextScreen::Locate(int row, int col) {
  row_ = std::clamp(row, 1, rows_);
  col_ = std::clamp(col, 1, columns_);
}

// No range check here: callers keep row in 1..rows_ and col in 1..columns_, unlike At, which
// clamps.
Cell& TextScreen::CellAt(int row, int col) { return cells_[static_cast<size_t>((row - 1) * columns_ + (col - 1))]; }

const Cell& TextScreen::At(int row, int col) const {
  row = std::clamp(row, 1, rows_);
  col = std::clamp(col, 1, columns_);
  return cells_[static_cast<size_t>((row - 1) * columns_ + (col - 1))];
}

void TextScreen::NewLine() {
  col_ = 1;
  // With 25 rows, a cursor on row 23 moves to 24; on row 24 only rows 1..24 scroll, so row 25
  // stays fixed; on row 25, reached only through Locate, the whole screen scrolls.
  if (row_ < rows_ - 1) {
    ++row_;
  } else if (row_ == rows_ - 1) {
    ScrollUp(0, 0, rows_ - 2, columns_ - 1, CurrentAttribute());
  } else {
    ScrollUp(0, 0, rows_ - 1, columns_ - 1, CurrentAttribute());
  }
}

void TextScreen::PutGlyph(std::uint8_t ch) {
  CellAt(row_, col_) = Cell{ch, CurrentAttribute()};
  // The cursor wraps as soon as the last column is written, not when the next glyph arrives.
  if (col_ < columns_) {
    ++col_;
  } else {
    NewLine();
  }
}

void TextScreen::Print(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    if (b == 7) {
      Beep();
    } else if (b == 13 || b == 10) {
      NewLine();
    } else {
      PutGlyph(b);
    }
  }
}

void TextScreen::PrintLine(std::string_view text) {
  Print(text);
  NewLine();
}

void TextScreen::Clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', CurrentAttribute()});
  row_ = col_ = 1;
}

void TextScreen::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attr) {
  top = std::clamp(top, 0, rows_ - 1);
  bottom = std::clamp(bottom, 0, rows_ - 1);
  left = std::clamp(left, 0, columns_ - 1);
  right = std::clamp(right, 0, columns_ - 1);
  // An inverted range after clamping leaves the grid untouched.
  if (top > bottom || left > right) return;
  for (int r = top; r < bottom; ++r) {
    // The loop indices are 0-based, but CellAt is 1-based, so each row r+1 takes the cells of row
    // r+2.
    for (int c = left; c <= right; ++c) CellAt(r + 1, c + 1) = CellAt(r + 2, c + 1);
  }
  for (int c = left; c <= right; ++c) CellAt(bottom + 1, c + 1) = Cell{' ', attr};
}

std::string TextScreen::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= columns_; ++c) s.push_back(static_cast<char>(At(row, c).ch));
  return s;
}

void TextScreen::Beep() {
  ++beeps_;
  if (renderer_) renderer_->Beep();
}

void TextScreen::Present() {
  if (renderer_) renderer_->Present(*this);
}

}  // namespace platform
