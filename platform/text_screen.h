// The text screen (25 rows as the PC had, or as many as the terminal has): a grid of CP437 characters with attribute
// bytes, a cursor and a current colour pair, and the BIOS scroll service. A Renderer shows it on a real terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class TextScreen;

// Shows the grid somewhere (ncurses); the simulated screen has none.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Brings the display up to date with the grid.
  virtual void Present(const TextScreen& screen) = 0;
  virtual void Beep() = 0;
};

class TextScreen {
 public:
  static constexpr int kStandardRows = 25;

  explicit TextScreen(int columns = 80, int rows = kStandardRows);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The rows, from the top, that a display must keep in sight (all unless set): rows beyond
  // them are free. A display smaller than that says so instead of hiding the bottom rows.
  int RowsInUse() const { return rowsInUse_; }
  void SetRowsInUse(int rows);

  // Colour pair as BASIC's COLOR takes it: foreground 0..31 (16 and up blink), background 0..7.
  void SetColour(int fg, int bg);
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  std::uint8_t CurrentAttribute() const;
  static std::uint8_t MakeAttribute(int fg, int bg);

  // Cursor, 1-based.
  void Locate(int row, int col);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  void ShowCursor(bool on) { cursorVisible_ = on; }
  bool CursorVisible() const { return cursorVisible_; }

  // Prints bytes at the cursor in the current colour. Code 7 beeps, 13 and 10 start a new
  // line; every other code is shown as its CP437 glyph. Text wraps at the last column and
  // scrolls all rows but the last when it runs off the bottom, as a DOS console does.
  void Print(std::string_view text);
  // Print followed by a line end.
  void PrintLine(std::string_view text);
  // Writes one glyph at the cursor and advances as Print does, without interpreting codes.
  void PutGlyph(std::uint8_t ch);

  // Clears the whole screen with the current colour and homes the cursor.
  void Clear();

  // The BIOS scroll-up service (int 10h, AH=06h, AL=1): rows top..bottom, columns left..right,
  // all 0-based, move up one line; the freed bottom row is filled with blanks of `attr`.
  void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attr);

  const Cell& At(int row, int col) const;  // 1-based
  // The cells of one row (1-based), `columns()` of them.
  const Cell* RowCells(int row) const { return &cells_[static_cast<size_t>((row - 1) * columns_)]; }
  std::uint8_t AttributeAt(int row, int col) const { return At(row, col).attr; }
  // The text of a row as CP437 bytes (for tests and screen dumps).
  std::string RowText(int row) const;

  void Beep();
  int BeepCount() const { return beeps_; }

  void SetRenderer(Renderer* r) { renderer_ = r; }
  // Pushes the grid to the renderer, if any.
  void Present();

 private:
  Cell& CellAt(int row, int col);
  void NewLine();

  int columns_;
  int rows_;
  int rowsInUse_;
  std::vector<Cell> cells_;
  int row_ = 1, col_ = 1;
  int fg_ = 7, bg_ = 0;
  bool cursorVisible_ = true;
  int beeps_ = 0;
  Renderer* renderer_ = nullptr;
};

// Unicode code point for a CP437 byte (graphic forms for 1..31, as the adapter shows them).
char32_t Cp437ToUnicode(std::uint8_t b);
// The printable ASCII character closest to a CP437 glyph, for terminals without Unicode.
char Cp437ToAscii(std::uint8_t b);
// CP437 byte for a code point, or -1 when the code page has none.
int UnicodeToCp437(char32_t c);

}  // namespace platform
