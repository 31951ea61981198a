// The real screen and keyboard: the text grid drawn with ncursesw, keys read without waiting.
#define NCURSES_WIDECHAR 1
#include "host/curses_terminal.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "host/curses_colours.h"
#include "host/key_mapping.h"

namespace host {

using platform::Cell;
using platform::Cp437ToUnicode;
using platform::Keyboard;
using platform::TextScreen;

namespace {
// Pumps without input between two reads through curses.
constexpr int kPumpsBetweenReads = 25;
}  // namespace

static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 && COLOR_BLUE == 4 &&
                  COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7,
              "curses colour numbers follow the ANSI order that curses_colours.h assumes");

namespace {

constexpr int kEscapeDelayMs = 25;

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr int kNoPair = -1;

// Takes the user's locale: its character set is what the terminal is told to show. Under
// LANG=C or another locale without Unicode, the glyphs it cannot encode fall back to ASCII.
// Numbers keep the decimal point whatever the locale: the frequencies on screen and in
// LOG.ADI are written with one, and hamlib, which switches numbers to "C" around each call to
// the radio and back, would otherwise go back through a locale name it has just freed.
void SetUpLocale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

// True when the locale can write `u` as a character one cell wide.
bool LocaleShows(wchar_t u) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, u, &state) != static_cast<std::size_t>(-1) && ::wcwidth(u) == 1;
}

}  // namespace

struct CursesTerminal::Impl {
  SCREEN* session = nullptr;  // the curses session on standard input and output
  bool active = false;
  bool hungUp = false;
  int lastRows = 0, lastColumns = 0;

  // Colours.
  bool colours = false;
  bool sixteenColours = false;
  std::array<int, 16 * 8> pairOf{};  // by terminal fg * 8 + bg; kNoPair until first used
  int nextPair = 1;

  // The glyph shown for each CP437 byte: the IBM one where the locale can show it one cell
  // wide, otherwise its ASCII stand-in.
  std::array<wchar_t, 256> glyph{};

  // What the terminal shows now, to redraw only rows that changed.
  std::vector<Cell> shown;
  int shownColumns = 0;
  int idlePumps = 0;
  bool redrawAll = true;
  // A terminal made smaller than the rows in use: the top grid rows are left out (the grid
  // moves up by `hiddenRows`) so that the key line stays in sight, and the terminal's first
  // row says so.
  int hiddenRows = 0;
  bool tooSmall = false;
  int sizedRows = 0, sizedColumns = 0;  // the terminal size the two above were set for
  int cursorRow = -1, cursorCol = -1;
  int cursorShape = -1;  // as last given to curs_set; -1 before the first Present

  KeyDecoder decoder;

  void SetUpGlyphs() {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const auto u = static_cast<wchar_t>(Cp437ToUnicode(byte));
      glyph[static_cast<size_t>(b)] = LocaleShows(u) ? u : static_cast<wchar_t>(platform::Cp437ToAscii(byte));
    }
  }

  void SetUpColours() {
    pairOf.fill(kNoPair);
    if (!has_colors() || start_color() == ERR) return;
    colours = true;
    sixteenColours = COLORS >= 16;
  }

  short PairFor(const CellLook& look) {
    auto key = static_cast<size_t>(look.fg * 8 + look.bg);
    if (pairOf[key] == kNoPair) {
      // Out of pairs (some 8-colour terminals have 64, pair 0 fixed): the default colours.
      if (nextPair >= COLOR_PAIRS) return 0;
      init_pair(static_cast<short>(nextPair), static_cast<short>(look.fg), static_cast<short>(look.bg));
      pairOf[key] = nextPair++;
    }
    return static_cast<short>(pairOf[key]);
  }

  void ToCchar(const Cell& cell, cchar_t& out) {
    CellLook look = LookOfAttribute(cell.attr, sixteenColours);
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (look.blink) attrs |= A_BLINK;
    if (colours) {
      if (look.bold) attrs |= A_BOLD;
      pair = PairFor(look);
    } else {
      // No colours: a bright foreground is bold, any background shows reversed.
      if ((cell.attr & 0x08) != 0) attrs |= A_BOLD;
      if ((cell.attr & 0x70) != 0) attrs |= A_REVERSE;
    }
    wchar_t text[2] = {glyph[cell.ch], L'\0'};
    setcchar(&out, text, attrs, pair, nullptr);
  }

  // The terminal row (0-based) that shows grid row `row` (1-based); outside it when negative
  // or beyond the terminal.
  int TerminalRow(int row) const { return row - 1 - hiddenRows; }
  int FirstShownRow() const { return tooSmall ? 1 : 0; }

  // Fits the grid to the terminal's size; true when that changed what is shown.
  bool FitToTerminal(const TextScreen& screen) {
    if (sizedRows == LINES && sizedColumns == COLS) return false;
    sizedRows = LINES;
    sizedColumns = COLS;
    const int need = screen.RowsInUse();
    tooSmall = LINES < need || COLS < screen.columns();
    // The last row in use lands on the terminal's last row; with rows to spare, everything
    // moves down one row below the note instead.
    hiddenRows = tooSmall ? std::max(-1, need - LINES) : 0;
    return true;
  }

  // The note on the first row of a terminal too small for the screen.
  void DrawSizeNote(const TextScreen& screen) {
    if (!tooSmall) return;
    char note[160];
    std::snprintf(note, sizeof note, " TERMINAL TOO SMALL: %dx%d, NEEDS %dx%d - ENLARGE THE WINDOW ", COLS, LINES,
                  screen.columns(), screen.RowsInUse());
    attr_t attrs = A_REVERSE | A_BOLD;
    wattr_set(stdscr, attrs, 0, nullptr);
    mvwaddnstr(stdscr, 0, 0, note, COLS);
    wclrtoeol(stdscr);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
  }

  // Draws one grid row (1-based) clipped to the terminal; false when it lies outside.
  bool DrawRow(const TextScreen& screen, int row) {
    const int at = TerminalRow(row);
    if (at < FirstShownRow() || at >= LINES) return false;
    int n = std::min(screen.columns(), COLS);
    std::vector<cchar_t> line(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) ToCchar(screen.At(row, c + 1), line[static_cast<size_t>(c)]);
    mvwadd_wchnstr(stdscr, at, 0, line.data(), n);
    return true;
  }

  bool RowChanged(const TextScreen& screen, int row) const {
    const Cell* old = &shown[static_cast<size_t>((row - 1) * shownColumns)];
    const Cell* now = screen.RowCells(row);
    return !std::equal(old, old + std::min(shownColumns, screen.columns()), now);
  }

  void Remember(const TextScreen& screen, int row) {
    Cell* old = &shown[static_cast<size_t>((row - 1) * shownColumns)];
    const Cell* now = screen.RowCells(row);
    std::copy(now, now + std::min(shownColumns, screen.columns()), old);
  }

  // Places or hides the real cursor; true when anything changed.
  bool PlaceCursor(const TextScreen& screen) {
    int row = TerminalRow(screen.CursorRow()), col = screen.CursorCol() - 1;
    bool visible = screen.CursorVisible() && row >= FirstShownRow() && row < LINES && col < COLS;
    int shape = visible ? 1 : 0;
    bool changed = false;
    if (shape != cursorShape) {
      curs_set(shape);
      cursorShape = shape;
      changed = true;
    }
    if (visible && (row != cursorRow || col != cursorCol)) {
      cursorRow = row;
      cursorCol = col;
      changed = true;
    }
    // Drawing moves the window's cursor; put it back so a refresh leaves it on the grid's.
    if (visible) wmove(stdscr, cursorRow, cursorCol);
    leaveok(stdscr, visible ? FALSE : TRUE);
    return changed;
  }

  void CheckHangUp() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp = true;
  }
};

CursesTerminal::CursesTerminal() : impl_(std::make_unique<Impl>()) {
  SetUpLocale();
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw std::runtime_error("the screen needs a terminal on standard input and output");
  Impl& m = *impl_;
  const char* termName = std::getenv("TERM");
  if (!termName || !*termName) throw std::runtime_error("TERM is not set; set it to the terminal's type");
  const std::string shown = std::string("TERM=") + termName;
  m.session = newterm(nullptr, stdout, stdin);
  if (!m.session)
    throw std::runtime_error("cannot use this terminal (" + shown +
                             " is not known here); set TERM to the terminal's type");
  set_term(m.session);
  // A terminal that cannot place the cursor or clear the screen (dumb, a printing terminal)
  // cannot hold the windows.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const char* clear = tigetstr(const_cast<char*>("clear"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1) || clear == nullptr ||
      clear == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(m.session);
    m.session = nullptr;
    throw std::runtime_error("this terminal (" + shown +
                             ") cannot place the cursor; ttyterm needs a full-screen terminal");
  }
  m.active = true;

  raw();  // Ctrl-C, Ctrl-S, Ctrl-Z arrive as the codes 3, 19, 26
  noecho();
  nonl();  // Enter reads as 13
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  typeahead(-1);  // always finish a screen update, even with keys waiting
  set_escdelay(kEscapeDelayMs);

  m.SetUpGlyphs();
  m.SetUpColours();
  m.lastRows = LINES;
  m.lastColumns = COLS;
  erase();
}

CursesTerminal::~CursesTerminal() { End(); }

void CursesTerminal::End() {
  Impl& m = *impl_;
  if (!m.active) return;
  m.lastRows = LINES;
  m.lastColumns = COLS;
  m.active = false;
  curs_set(1);
  endwin();
  delscreen(m.session);
  m.session = nullptr;
  std::fflush(stdout);
}

int CursesTerminal::Rows() const { return impl_->active ? LINES : impl_->lastRows; }
int CursesTerminal::Columns() const { return impl_->active ? COLS : impl_->lastColumns; }

int CursesTerminal::PollFd() const { return impl_->hungUp || !impl_->active ? -1 : STDIN_FILENO; }
bool CursesTerminal::Exhausted() const { return impl_->hungUp; }

void CursesTerminal::Present(const TextScreen& screen) {
  Impl& m = *impl_;
  if (!m.active) return;
  int rows = screen.rows();
  if (m.shownColumns != screen.columns()) {
    m.shownColumns = screen.columns();
    m.shown.assign(static_cast<size_t>(rows * m.shownColumns), Cell{});
    m.redrawAll = true;
  }
  if (m.FitToTerminal(screen)) m.redrawAll = true;
  bool changed = false;
  if (m.redrawAll) {
    erase();
    m.DrawSizeNote(screen);
    changed = true;
  }
  for (int r = 1; r <= rows; ++r) {
    if (!m.redrawAll && !m.RowChanged(screen, r)) continue;
    m.Remember(screen, r);
    if (m.DrawRow(screen, r)) changed = true;
  }
  m.redrawAll = false;
  if (m.PlaceCursor(screen)) changed = true;
  if (!changed) return;
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::Beep() {
  if (impl_->active) beep();
}

void CursesTerminal::Pump(Keyboard& kb) {
  Impl& m = *impl_;
  if (!m.active || m.hungUp) return;
  // Reading keys through curses also refreshes its window, which costs far more than a
  // look at the descriptor; so read only when input waits, or now and then so that a
  // resize of the terminal is still noticed.
  pollfd pfd{0, POLLIN, 0};
  const bool waiting = ::poll(&pfd, 1, 0) > 0;
  if (!waiting && ++m.idlePumps < kPumpsBetweenReads) {
    for (const MappedKey& k : m.decoder.Finish(MonotonicMs())) Deliver(k, kb);  // a lone Esc's second
    return;
  }
  m.idlePumps = 0;
  // A locale of single bytes (LANG=C) decodes no byte above 127 into a character, which would
  // lose 8-bit meta keys (Alt-l arrives as byte 0xEC): there the keys are read byte by byte.
  const bool singleBytes = MB_CUR_MAX == 1;
  wint_t wch = 0;
  for (;;) {
    bool keyCode = false;
    if (singleBytes) {
      const int c = wgetch(stdscr);
      if (c == ERR) break;
      keyCode = c >= KEY_MIN;
      wch = static_cast<wint_t>(c);
    } else {
      const int r = wget_wch(stdscr, &wch);
      if (r == ERR) break;
      keyCode = r == KEY_CODE_YES;
    }
    if (keyCode && wch == KEY_RESIZE) {
      // Curses has taken the new size; draw everything again at the next Present.
      m.redrawAll = true;
      clearok(curscr, TRUE);
      continue;
    }
    for (const MappedKey& k : m.decoder.Feed({static_cast<std::int32_t>(wch), keyCode})) Deliver(k, kb);
  }
  for (const MappedKey& k : m.decoder.Finish(MonotonicMs())) Deliver(k, kb);
  m.CheckHangUp();
}

}  // namespace host
