// The tuning display (readout and spectrum) and the receive keys.
#include "term/core/tuning_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/keyboard.h"
#include "term/core/screen_layout.h"

namespace term {
namespace {

// The passband the spectrum shows.
constexpr double kLowHz = 300, kHighHz = 3000;
// Bars start this far over the noise floor and reach the top this much higher.
constexpr double kBarFloorDb = 3, kBarRangeDb = 30;
// Frequencies written under the spectrum.
constexpr int kScaleStepHz = 500;
// CP437 block characters: a full cell, and its lower half.
constexpr char kFullBlock = static_cast<char>(219);
constexpr char kLowerHalf = static_cast<char>(220);

int ColumnOf(double hz, int width) {
  return static_cast<int>(std::floor((hz - kLowHz) / (kHighHz - kLowHz) * width));
}

// Writes `text` into `row` from 0-based column `col` when it fits entirely.
bool Put(std::string& row, int col, const std::string& text) {
  if (col < 0 || col + static_cast<int>(text.size()) > static_cast<int>(row.size())) return false;
  row.replace(static_cast<size_t>(col), text.size(), text);
  return true;
}

// The colours the blank cells of a row have when nothing of the display is on it.
void BlankColours(const ScreenLayout& l, const StatusLine& status, int row, int& fg, int& bg) {
  if (row == l.messageRow && l.keyRow != l.messageRow) {
    fg = status.statusMessageShown ? l.errorReverseFg : l.keyReverseFg;
    bg = status.statusMessageShown ? l.errorReverseBg : l.keyReverseBg;
  } else if (row == l.statusRow2 && l.screenWidth == 40) {
    fg = l.statusReverseFg;
    bg = l.statusReverseBg;
  } else if (row >= l.rxTop && row <= l.rxBottom) {
    fg = l.rxFg;
    bg = l.rxBg;
  } else {
    fg = 7;
    bg = 0;
  }
}

// The colours of the readout's text on its row.
void ReadoutColours(const ScreenLayout& l, int row, int& fg, int& bg) {
  if (row == l.messageRow) {
    fg = l.keyFg;
    bg = l.keyBg;
  } else {
    fg = l.statusFg;
    bg = l.statusBg;
  }
}

// The receive window gives up its rows below `newBottom` to the spectrum: the text scrolls up
// so that the line being written stays in the window.
void LendReceiveRows(platform::TextScreen& scr, ScreenLayout& layout, ReceiveState& rx, TuningDisplay& d,
                     int newBottom) {
  if (d.lentFromBottom) return;
  const int bottom = layout.rxBottom;
  while (rx.rxRow > newBottom) {
    ScrollWindowUp(scr, layout.rxTop, bottom, layout.screenWidth, layout.rxAttribute);
    rx.rxRow = static_cast<int16>(rx.rxRow - 1);
  }
  d.lentFromBottom = static_cast<int16>(bottom);
  d.lentToBottom = static_cast<int16>(newBottom);
  layout.rxBottom = static_cast<int16>(newBottom);
}

void ReturnReceiveRows(platform::TextScreen& scr, ScreenLayout& layout, TuningDisplay& d) {
  if (!d.lentFromBottom) return;
  Colour(scr, layout.rxFg, layout.rxBg);
  for (int row = d.lentToBottom + 1; row <= d.lentFromBottom; ++row) {
    scr.Locate(row, 1);
    scr.Print(std::string(static_cast<size_t>(layout.screenWidth - 1), ' '));
  }
  layout.rxBottom = d.lentFromBottom;
  d.lentFromBottom = d.lentToBottom = 0;
}

// The receiver's figures in `width` columns: everything, the short form, or the tiny one.
std::string FiguresText(const platform::TuningView& v, int width) {
  const int snr = static_cast<int>(std::lround(std::clamp(v.snrDb, -99.0, 99.0)));
  const int shift = static_cast<int>(std::lround(std::clamp(v.shiftHz, 0.0, 999.0)));
  const char reverse = v.reverse ? 'R' : ' ';
  const int squelch = static_cast<int>(std::lround(std::clamp(v.squelchDb, 0.0, 99.0)));
  char buf[64];
  if (width < kShortReadoutWidth) {
    char offset[8] = "  ---";
    if (v.offsetHz) std::snprintf(offset, sizeof offset, "%+5ld", std::lround(std::clamp(*v.offsetHz, -9999.0, 9999.0)));
    std::snprintf(buf, sizeof buf, "%5s %c%c", offset, v.locked ? 'L' : '-', reverse);
  } else if (width < kReadoutWidth) {
    char offset[8] = "  ---";
    if (v.offsetHz) std::snprintf(offset, sizeof offset, "%+5ld", std::lround(std::clamp(*v.offsetHz, -9999.0, 9999.0)));
    std::snprintf(buf, sizeof buf, "%5s %3ddB %c %3d%c", offset, snr, v.locked ? 'L' : '-', shift, reverse);
  } else {
    char offset[12] = "  ---Hz";
    if (v.offsetHz) std::snprintf(offset, sizeof offset, "%+5ldHz", std::lround(std::clamp(*v.offsetHz, -9999.0, 9999.0)));
    std::snprintf(buf, sizeof buf, "%7s %3ddB %s %3d%c %s SQ%-2d %s", offset, snr, v.locked ? "LOCK" : "----", shift,
                  reverse, v.afc ? "AFC" : "   ", squelch, v.search ? "SRCH" : "    ");
  }
  std::string text = buf;
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

void DrawTuning(platform::TextScreen& scr, const ScreenLayout& layout, const StatusLine& status, TuningDisplay& d,
                const platform::TuningView& view, ReadoutParts parts,
                const std::vector<platform::StationText>& stations, const TuningPlace& p) {
  int fg = 7, bg = 0;
  const bool moved = d.readoutRow != p.readoutRow || d.readoutCol != p.readoutCol || d.readoutWidth != p.readoutWidth;
  // A message shown has painted its whole row already.
  const bool repainted = d.readoutRow == layout.messageRow && status.statusMessageShown;
  if (d.readoutWidth && moved && !repainted) {
    BlankColours(layout, status, d.readoutRow, fg, bg);
    Colour(scr, fg, bg);
    scr.Locate(d.readoutRow, d.readoutCol);
    scr.Print(std::string(static_cast<size_t>(d.readoutWidth), ' '));
  }
  d.readoutRow = static_cast<int16>(p.readoutRow);
  d.readoutCol = static_cast<int16>(p.readoutCol);
  d.readoutWidth = static_cast<int16>(p.readoutWidth);
  if (p.readoutWidth > 0) {
    ReadoutColours(layout, p.readoutRow, fg, bg);
    Colour(scr, fg, bg);
    scr.Locate(p.readoutRow, p.readoutCol);
    scr.Print(ReadoutText(view, p.readoutWidth, parts));
  }
  if (p.stationsRows > 0) {
    const std::vector<std::string> rows = StationRows(stations, layout.screenWidth - 1, p.stationsRows);
    for (int i = 0; i < p.stationsRows; ++i) {
      const bool heading = i == 0;
      Colour(scr, heading ? layout.statusFg : layout.rxFg, heading ? layout.statusBg : layout.rxBg);
      scr.Locate(p.stationsTop + i, 1);
      scr.Print(rows[static_cast<size_t>(i)]);
    }
  }
  if (p.spectrumRows == 0) return;
  const std::vector<std::string> rows = SpectrumRows(view, layout.screenWidth - 1, p.spectrumRows);
  for (int i = 0; i < p.spectrumRows; ++i) {
    const bool scale = i == p.spectrumRows - 1;
    Colour(scr, scale ? layout.statusFg : layout.rxFg, scale ? layout.statusBg : layout.rxBg);
    scr.Locate(p.spectrumTop + i, 1);
    scr.Print(rows[static_cast<size_t>(i)]);
  }
}

}  // namespace

int ReadoutWidth(ReadoutParts parts, int room) {
  const int dial = parts.dial ? kDialWidth + (parts.receiver ? 1 : 0) : 0;
  if (!parts.receiver) return dial > 0 && dial <= room ? dial : 0;
  for (int figures : {kReadoutWidth, kShortReadoutWidth, kTinyReadoutWidth}) {
    // Offset and lock alone are worth showing only beside the dial.
    if (figures == kTinyReadoutWidth && !parts.dial) break;
    if (dial + figures <= room) return dial + figures;
  }
  return 0;
}

TuningPlace PlaceTuning(int screenRows, const ScreenLayout& layout, int receiveBottom, const StatusLine& status,
                        bool captureShown, bool sendShown, const TuningWants& wants) {
  TuningPlace p;
  const int width = layout.screenWidth;
  const int extra = screenRows - layout.lastRow;
  const bool receiver = wants.readout.receiver;
  if (extra >= 1) {
    // Rows to spare below the layout: the readout on the first, the spectrum (or the view of
    // the stations) under it. One or two rows hold no more than the readout: the stations
    // then take the receive window's rows, as on a screen without rows to spare.
    p.readoutRow = layout.lastRow + 1;
    p.readoutCol = 1;
    p.readoutWidth = ReadoutWidth(wants.readout, width - 1);
    if (extra >= 3 && receiver) {
      const int top = layout.lastRow + 2, rows = std::min(extra - 1, kMaxSpectrumRows);
      (wants.stations ? p.stationsTop : p.spectrumTop) = top;
      (wants.stations ? p.stationsRows : p.spectrumRows) = rows;
      return p;
    }
    if (!wants.stations) return p;
  } else if (width >= 80) {
    // The right end of the message row, unless a message runs that far.
    const int readout = ReadoutWidth(wants.readout, width - 1);
    const int col = width - readout;
    const bool clear = !status.statusMessageShown || static_cast<int>(status.statusMessage.size()) < col - 1;
    if (clear) {
      p.readoutRow = layout.messageRow;
      p.readoutCol = col;
      p.readoutWidth = readout;
    }
  } else if (!captureShown || !sendShown) {
    // 40 columns: the second status row, beside whichever file name is shown.
    p.readoutRow = layout.statusRow2;
    if (!captureShown && !sendShown) {
      p.readoutCol = 1;
      p.readoutWidth = ReadoutWidth(wants.readout, kReadoutWidth);
    } else {
      p.readoutCol = captureShown ? 21 : 1;
      p.readoutWidth = ReadoutWidth(wants.readout, kShortReadoutWidth);
    }
  }
  if (wants.stations && receiver) {
    const int rows = receiveBottom - layout.rxTop + 1 - kMinReceiveRows;
    if (rows >= 2) {
      p.stationsTop = receiveBottom - rows + 1;
      p.stationsRows = rows;
      p.overReceiveWindow = true;
    }
  } else if (wants.spectrum && receiver) {
    const int rows = std::min(kBorrowedSpectrumRows, receiveBottom - layout.rxTop + 1 - kMinReceiveRows);
    if (rows >= 2) {
      p.spectrumTop = receiveBottom - rows + 1;
      p.spectrumRows = rows;
      p.overReceiveWindow = true;
    }
  }
  return p;
}

std::string DialText(std::optional<double> dialHz) {
  std::string text;
  if (dialHz && std::isfinite(*dialHz) && *dialHz > 0 && *dialHz < 1e14) {
    const double khz = *dialHz / 1000;
    char buf[32];
    for (int decimals : {2, 1, 0}) {
      std::snprintf(buf, sizeof buf, "%.*f", decimals, khz);
      if (std::strlen(buf) <= static_cast<size_t>(kDialWidth)) {
        text = buf;
        break;
      }
    }
  }
  if (text.empty()) text = "-----.--";
  return std::string(static_cast<size_t>(kDialWidth) - text.size(), ' ') + text;
}

std::string ReadoutText(const platform::TuningView& v, int width, ReadoutParts parts) {
  std::string text;
  if (parts.dial) {
    text = DialText(v.dialHz);
    if (parts.receiver) text += ' ';
  }
  if (parts.receiver) text += FiguresText(v, width - static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

std::vector<std::string> SpectrumRows(const platform::TuningView& v, int width, int rows) {
  const int barRows = std::max(rows - 1, 0);
  const int steps = 2 * barRows;
  std::vector<std::string> out(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), ' '));
  if (rows == 0 || width <= 0) return out;
  // Each column's height in half cells: the loudest bin in its stretch of the band.
  if (!v.levelsDb.empty() && v.binHz > 0) {
    for (int c = 0; c < width; ++c) {
      const double from = kLowHz + (kHighHz - kLowHz) * c / width, to = kLowHz + (kHighHz - kLowHz) * (c + 1) / width;
      auto first = static_cast<long>(std::ceil((from - v.firstHz) / v.binHz));
      auto last = static_cast<long>(std::ceil((to - v.firstHz) / v.binHz)) - 1;
      last = std::max(last, first);  // a column narrower than a bin shows the nearest one
      double level = -1e9;
      for (long i = std::max(first, 0L); i <= last && i < static_cast<long>(v.levelsDb.size()); ++i) {
        level = std::max(level, static_cast<double>(v.levelsDb[static_cast<size_t>(i)]));
      }
      const auto h = static_cast<int>(std::clamp(std::lround((level - kBarFloorDb) / kBarRangeDb * steps), 0L, static_cast<long>(steps)));
      for (int r = 0; r < barRows; ++r) {
        const int base = 2 * (barRows - 1 - r);  // half cells below this row
        char& cell = out[static_cast<size_t>(r)][static_cast<size_t>(c)];
        if (h >= base + 2) {
          cell = kFullBlock;
        } else if (h == base + 1) {
          cell = kLowerHalf;
        }
      }
    }
  }
  // The scale: frequencies where they fit, then the tones over them.
  std::string& scale = out.back();
  int free = 0;
  for (int hz = kScaleStepHz; hz < kHighHz; hz += kScaleStepHz) {
    const std::string label = std::to_string(hz);
    const int col = ColumnOf(hz, width);
    if (col >= free && Put(scale, col, label)) free = col + static_cast<int>(label.size()) + 1;
  }
  const int space = ColumnOf(v.spaceHz, width), mark = ColumnOf(v.markHz, width);
  if (space >= 0 && space < width) scale[static_cast<size_t>(space)] = 'S';
  if (mark >= 0 && mark < width) scale[static_cast<size_t>(mark)] = 'M';
  return out;
}

std::vector<std::string> StationRows(const std::vector<platform::StationText>& stations, int width, int rows) {
  std::vector<std::string> out(static_cast<size_t>(std::max(rows, 0)),
                               std::string(static_cast<size_t>(std::max(width, 0)), ' '));
  if (out.empty() || width <= 0) return out;
  // Writes `text` from the row's start, cut at its end.
  auto put = [](std::string& row, const std::string& text) {
    row.replace(0, std::min(text.size(), row.size()), text.substr(0, row.size()));
  };
  put(out[0], "STATIONS IN THE PASSBAND: " + std::to_string(stations.size()));
  for (size_t i = 0; i < stations.size() && i + 1 < out.size(); ++i) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "[%.0f Hz] ", std::clamp(stations[i].markHz, 0.0, 99999.0));
    const std::string& text = stations[i].text;
    const size_t room = std::max(static_cast<size_t>(width), std::strlen(tag)) - std::strlen(tag);
    // The newest text: what does not fit goes off at the left.
    put(out[i + 1], tag + (text.size() > room ? text.substr(text.size() - room) : text));
  }
  return out;
}

platform::TuningControl* TuningUnit(const Channels& channels) {
  if (!channels.serial || !channels.serial->device()) return nullptr;
  return channels.serial->device()->Tuning();
}

platform::PassbandView* PassbandUnit(const Channels& channels) {
  if (!channels.serial || !channels.serial->device()) return nullptr;
  return channels.serial->device()->Passband();
}

void RefreshTuning(const TuningParts& t, bool now) {
  TuningDisplay& d = t.tuning;
  // A full restart derives the bands again: rows lent to the spectrum or the stations are the
  // window's again.
  if (d.lentFromBottom && t.layout.rxBottom != d.lentToBottom) {
    d.lentFromBottom = d.lentToBottom = 0;
    d.spectrumRequested = d.stationsRequested = false;
  }
  platform::TuningControl* unit = TuningUnit(t.channels);
  // The unit decodes every station only while their view is on the screen: not once it is no
  // longer asked for (a restart forgets it), nor where there is no room to show it.
  platform::PassbandView* passband = PassbandUnit(t.channels);
  auto watch = [passband](bool on) {
    if (passband && passband->Watched() != on) passband->Watch(on);
  };
  if (!d.stationsRequested) watch(false);
  platform::RadioInfo* radio = t.radio;
  platform::TextScreen& scr = t.screen;
  const int row = scr.CursorRow(), col = scr.CursorCol(), fg = scr.fg(), bg = scr.bg();
  if (!unit && !radio) {
    watch(false);
    if (d.lentFromBottom) {
      ReturnReceiveRows(scr, t.layout, d);
      scr.Locate(row, col);
      Colour(scr, fg, bg);
    }
    return;
  }
  const std::int64_t ms = t.time.MonotonicMs();
  const bool messageChanged = d.messageShown != t.status.statusMessageShown ||
                              (t.status.statusMessageShown && d.message != t.status.statusMessage);
  if (!now && !messageChanged && d.lastDrawMs >= 0 && ms - d.lastDrawMs < kTuningRefreshMs) return;
  d.lastDrawMs = ms;
  d.messageShown = t.status.statusMessageShown;
  d.message = t.status.statusMessage;

  TuningWants wants;
  wants.readout = ReadoutParts{unit != nullptr, radio != nullptr};
  wants.spectrum = d.spectrumRequested;
  wants.stations = d.stationsRequested && passband;
  platform::TuningView view = unit ? unit->Tuning() : platform::TuningView{};
  if (radio) view.dialHz = radio->DialHz();
  const int receiveBottom = d.lentFromBottom ? d.lentFromBottom : t.layout.rxBottom;
  const TuningPlace p = PlaceTuning(scr.rows(), t.layout, receiveBottom, t.status, t.capture.captureOn,
                                    t.sources.sendingFile, wants);
  if (p.overReceiveWindow) {
    // The window keeps the rows above the spectrum or the stations; going from one to the
    // other it gets its rows back first.
    const int bottom = (p.stationsRows ? p.stationsTop : p.spectrumTop) - 1;
    if (d.lentFromBottom && d.lentToBottom != bottom) ReturnReceiveRows(scr, t.layout, d);
    LendReceiveRows(scr, t.layout, t.receive, d, bottom);
  } else {
    ReturnReceiveRows(scr, t.layout, d);
  }
  watch(p.stationsRows > 0);
  std::vector<platform::StationText> stations;
  if (p.stationsRows) stations = passband->Stations();
  DrawTuning(scr, t.layout, t.status, d, view, wants.readout, stations, p);
  scr.Locate(row, col);
  Colour(scr, fg, bg);
}

bool TuningAltKey(const TuningParts& t, int scanCode) {
  using platform::TuningCommand;
  auto alt = [](char letter) { return platform::scan::kAltLetter[letter - 'A']; };
  std::optional<TuningCommand> command;
  if (scanCode == alt('R')) {
    command = TuningCommand::kReverse;
  } else if (scanCode == alt('U')) {
    command = TuningCommand::kMarkUp;
  } else if (scanCode == alt('J')) {
    command = TuningCommand::kMarkDown;
  } else if (scanCode == alt('F')) {
    command = TuningCommand::kJumpToStrongest;
  } else if (scanCode == alt('E')) {
    command = TuningCommand::kAfc;
  } else if (scanCode == alt('H')) {
    command = TuningCommand::kNextShift;
  } else if (scanCode == alt('Q')) {
    command = TuningCommand::kSquelchUp;
  } else if (scanCode == alt('W')) {
    command = TuningCommand::kSquelchDown;
  } else if (scanCode == alt('B')) {
    command = TuningCommand::kSearch;
  } else if (scanCode == alt('P')) {
    // The view of every station: only with a unit that decodes them all.
    if (!PassbandUnit(t.channels)) return true;
    t.tuning.stationsRequested = !t.tuning.stationsRequested;
    RefreshTuning(t, true);
    return true;
  } else if (scanCode != alt('V')) {
    return false;
  }
  platform::TuningControl* unit = TuningUnit(t.channels);
  if (!unit) return true;
  if (command) {
    unit->Tune(*command);
  } else {
    t.tuning.spectrumRequested = !t.tuning.spectrumRequested;
  }
  RefreshTuning(t, true);
  return true;
}

}  // namespace term
