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
// Steps between the frequencies written on the scale: the finest that leaves a label (four
// digits) two blanks to the next.
constexpr int kScaleStepsHz[] = {100, 200, 500, 1000};
constexpr int kLabelColumns = 6;
// CP437 block characters: a full cell, and its lower half.
constexpr char kFullBlock = static_cast<char>(219);
constexpr char kLowerHalf = static_cast<char>(220);
// The waterfall's shades, weakest first, and the level over the noise (dB) each starts at:
// a middle dot, light, medium and dark shade, a full block.
constexpr char kShades[] = {static_cast<char>(250), static_cast<char>(176), static_cast<char>(177),
                            static_cast<char>(178), kFullBlock};
constexpr double kShadeFromDb[] = {4, 8, 14, 20, 26};
// A zoomed band moves when a tone comes this share of its width near an edge.
constexpr double kZoomMargin = 0.1;

// The loudest level of `levels` (bin i at firstHz + i * binHz) in each column of `axis`; a
// column narrower than a bin shows the nearest one. Very low where nothing is known.
std::vector<double> ColumnLevels(const std::vector<float>& levels, double firstHz, double binHz,
                                 const FrequencyAxis& axis, int width) {
  std::vector<double> out(static_cast<size_t>(std::max(width, 0)), -1e9);
  if (levels.empty() || !(binHz > 0)) return out;
  const auto count = static_cast<long>(levels.size());
  for (int c = 0; c < width; ++c) {
    const double from = axis.lowHz + axis.columnHz * c, to = from + axis.columnHz;
    auto first = static_cast<long>(std::ceil((from - firstHz) / binHz));
    auto last = static_cast<long>(std::ceil((to - firstHz) / binHz)) - 1;
    if (last < first) first = last = std::lround(((from + to) / 2 - firstHz) / binHz);
    double level = -1e9;
    for (long i = std::max(first, 0L); i <= last && i < count; ++i) {
      level = std::max(level, static_cast<double>(levels[static_cast<size_t>(i)]));
    }
    out[static_cast<size_t>(c)] = level;
  }
  return out;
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

// The receiver's mark tone and the transmitter's hold, kTonesWidth wide: "M2275Hz HOLD ".
std::string TonesText(const platform::TuningView& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "M%4ldHz %s ", std::lround(std::clamp(v.markHz, 0.0, 9999.0)),
                v.txHeld ? "HOLD" : "    ");
  return buf;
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
    if (v.offsetHz)
      std::snprintf(offset, sizeof offset, "%+5ld", std::lround(std::clamp(*v.offsetHz, -9999.0, 9999.0)));
    std::snprintf(buf, sizeof buf, "%5s %c%c", offset, v.locked ? 'L' : '-', reverse);
  } else if (width < kReadoutWidth) {
    char offset[8] = "  ---";
    if (v.offsetHz)
      std::snprintf(offset, sizeof offset, "%+5ld", std::lround(std::clamp(*v.offsetHz, -9999.0, 9999.0)));
    std::snprintf(buf, sizeof buf, "%5s %3ddB %c %3d%c", offset, snr, v.locked ? 'L' : '-', shift, reverse);
  } else {
    char offset[12] = "  ---Hz";
    if (v.offsetHz)
      std::snprintf(offset, sizeof offset, "%+5ldHz", std::lround(std::clamp(*v.offsetHz, -9999.0, 9999.0)));
    std::snprintf(buf, sizeof buf, "%7s %3ddB %s %3d%c %s SQ%-2d %s", offset, snr, v.locked ? "LOCK" : "----", shift,
                  reverse, v.afc ? "AFC" : "   ", squelch, v.search ? "SRCH" : "    ");
  }
  std::string text = buf;
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

void DrawTuning(platform::TextScreen& scr, const ScreenLayout& layout, const StatusLine& status, TuningDisplay& d,
                const platform::TuningView& view, ReadoutParts parts,
                const std::vector<platform::StationText>& stations, const TuningPlace& p, const FrequencyAxis& axis) {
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
  if (p.waterfallRows > 0) {
    const std::vector<std::string> rows = WaterfallRows(view, layout.screenWidth - 1, p.waterfallRows, axis);
    for (int i = 0; i < p.waterfallRows; ++i) {
      const bool scale = i == 0;
      Colour(scr, scale ? layout.statusFg : layout.rxFg, scale ? layout.statusBg : layout.rxBg);
      scr.Locate(p.waterfallTop + i, 1);
      scr.Print(rows[static_cast<size_t>(i)]);
    }
  }
  if (p.spectrumRows == 0) return;
  const std::vector<std::string> rows = SpectrumRows(view, layout.screenWidth - 1, p.spectrumRows, axis);
  for (int i = 0; i < p.spectrumRows; ++i) {
    const bool scale = i == p.spectrumRows - 1;
    Colour(scr, scale ? layout.statusFg : layout.rxFg, scale ? layout.statusBg : layout.rxBg);
    scr.Locate(p.spectrumTop + i, 1);
    scr.Print(rows[static_cast<size_t>(i)]);
  }
}

}  // namespace

int FrequencyAxis::ColumnOf(double hz) const { return static_cast<int>(std::floor((hz - lowHz) / columnHz)); }

FrequencyAxis WholeBand(int width) { return FrequencyAxis{kLowHz, (kHighHz - kLowHz) / std::max(width, 1)}; }

FrequencyAxis ZoomedBand(const platform::TuningView& view, int width, double lowHz) {
  const double span = kZoomColumnHz * std::max(width, 1);
  const double lo = std::min(view.markHz, view.spaceHz), hi = std::max(view.markHz, view.spaceHz);
  const double margin = kZoomMargin * span;
  if (!(lowHz > 0 && lo >= lowHz + margin && hi <= lowHz + span - margin)) {
    lowHz = std::max(0.0, kZoomColumnHz * std::round(((lo + hi) / 2 - span / 2) / kZoomColumnHz));
  }
  return FrequencyAxis{lowHz, kZoomColumnHz};
}

int ReadoutWidth(ReadoutParts parts, int room) {
  const int dial = parts.dial ? kDialWidth + (parts.receiver ? 1 : 0) : 0;
  if (!parts.receiver) return dial > 0 && dial <= room ? dial : 0;
  if (parts.tones && kTonesWidth + dial + kReadoutWidth <= room) return kTonesWidth + dial + kReadoutWidth;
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
  bool stationsPlaced = false;
  if (extra >= 1) {
    // Rows to spare below the layout: the readout on the first, the waterfall (or the view of
    // the stations) under it. One or two rows hold no more than the readout: the stations
    // then take the receive window's rows, as on a screen without rows to spare.
    p.readoutRow = layout.lastRow + 1;
    p.readoutCol = 1;
    p.readoutWidth = ReadoutWidth(wants.readout, width - 1);
    if (extra >= 3 && receiver) {
      const int top = layout.lastRow + 2, rows = std::min(extra - 1, kMaxSpectrumRows);
      (wants.stations ? p.stationsTop : p.waterfallTop) = top;
      (wants.stations ? p.stationsRows : p.waterfallRows) = rows;
      stationsPlaced = wants.stations;
    }
  } else if (width >= 80) {
    // The right end of the message row, unless a message runs that far: without the tones in
    // front when only that leaves the message room.
    for (bool tones : {wants.readout.tones, false}) {
      ReadoutParts parts = wants.readout;
      parts.tones = tones;
      const int readout = ReadoutWidth(parts, width - 1);
      const int col = width - readout;
      if (!status.statusMessageShown || static_cast<int>(status.statusMessage.size()) < col - 1) {
        p.readoutRow = layout.messageRow;
        p.readoutCol = col;
        p.readoutWidth = readout;
        break;
      }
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
  if (!receiver) return p;
  // Over the receive window: the spectrum at its bottom, the stations above it, both when
  // each gets two rows and the window keeps its own; the stations alone otherwise.
  const int room = receiveBottom - layout.rxTop + 1 - kMinReceiveRows;
  const bool stations = wants.stations && !stationsPlaced;
  int spectrum = wants.spectrum ? std::min(kBorrowedSpectrumRows, room - (stations ? 2 : 0)) : 0;
  if (spectrum < 2) spectrum = 0;
  if (spectrum) {
    p.spectrumTop = receiveBottom - spectrum + 1;
    p.spectrumRows = spectrum;
    p.overReceiveWindow = true;
  }
  if (stations && room - spectrum >= 2) {
    p.stationsRows = room - spectrum;
    p.stationsTop = receiveBottom - spectrum - p.stationsRows + 1;
    p.overReceiveWindow = true;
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
  const int dialWidth = parts.dial ? kDialWidth + (parts.receiver ? 1 : 0) : 0;
  if (parts.tones && parts.receiver && width >= kTonesWidth + dialWidth + kReadoutWidth) text = TonesText(v);
  if (parts.dial) {
    text += DialText(v.dialHz);
    if (parts.receiver) text += ' ';
  }
  if (parts.receiver) text += FiguresText(v, width - static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

std::vector<std::string> SpectrumRows(const platform::TuningView& v, int width, int rows) {
  return SpectrumRows(v, width, rows, WholeBand(width));
}

std::vector<std::string> SpectrumRows(const platform::TuningView& v, int width, int rows, const FrequencyAxis& axis) {
  const int barRows = std::max(rows - 1, 0);
  const int steps = 2 * barRows;
  std::vector<std::string> out(static_cast<size_t>(rows), std::string(static_cast<size_t>(width), ' '));
  if (rows == 0 || width <= 0) return out;
  // Each column's height in half cells: the loudest bin in its stretch of the band.
  const std::vector<double> levels = ColumnLevels(v.levelsDb, v.firstHz, v.binHz, axis, width);
  for (int c = 0; c < width; ++c) {
    const double level = levels[static_cast<size_t>(c)];
    const auto h = static_cast<int>(
        std::clamp(std::lround((level - kBarFloorDb) / kBarRangeDb * steps), 0L, static_cast<long>(steps)));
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
  out.back() = ScaleRow(v, width, axis);
  return out;
}

std::string ScaleRow(const platform::TuningView& v, int width, const FrequencyAxis& axis) {
  std::string row(static_cast<size_t>(std::max(width, 0)), ' ');
  std::vector<bool> taken(row.size(), false);
  // The tones first: the receiver's, then the transmitter's where they fall elsewhere.
  auto mark = [&](double hz, char ch) {
    const int col = axis.ColumnOf(hz);
    if (col < 0 || col >= width || taken[static_cast<size_t>(col)]) return;
    row[static_cast<size_t>(col)] = ch;
    taken[static_cast<size_t>(col)] = true;
  };
  mark(v.markHz, 'M');
  mark(v.spaceHz, 'S');
  if (v.txMarkHz) mark(*v.txMarkHz, 'm');
  if (v.txSpaceHz) mark(*v.txSpaceHz, 's');
  // Then the frequencies, each with a blank either side of it, where nothing is: from the
  // frequency's column on, or moved left as far as its text still covers that column.
  int step = kScaleStepsHz[std::size(kScaleStepsHz) - 1];
  for (int candidate : kScaleStepsHz) {
    if (candidate / axis.columnHz >= kLabelColumns) {
      step = candidate;
      break;
    }
  }
  const double highHz = axis.lowHz + axis.columnHz * width;
  for (int hz = static_cast<int>(std::ceil(axis.lowHz / step)) * step; hz < highHz; hz += step) {
    if (hz <= 0) continue;
    const std::string label = std::to_string(hz);
    const int len = static_cast<int>(label.size());
    for (int col = axis.ColumnOf(hz), tries = len; tries > 0; --col, --tries) {
      if (col < 0 || col + len > width) continue;
      bool free = true;
      for (int c = std::max(col - 1, 0); c <= std::min(col + len, width - 1); ++c)
        free = free && !taken[static_cast<size_t>(c)];
      if (!free) continue;
      Put(row, col, label);
      for (int c = col; c < col + len; ++c) taken[static_cast<size_t>(c)] = true;
      break;
    }
  }
  return row;
}

std::vector<std::string> WaterfallRows(const platform::TuningView& v, int width, int rows, const FrequencyAxis& axis) {
  std::vector<std::string> out(static_cast<size_t>(std::max(rows, 0)),
                               std::string(static_cast<size_t>(std::max(width, 0)), ' '));
  if (out.empty() || width <= 0) return out;
  out[0] = ScaleRow(v, width, axis);
  const auto slices = static_cast<int>(v.recentDb.size());
  for (int r = 1; r < rows && r <= slices; ++r) {
    const std::vector<double> levels =
        ColumnLevels(v.recentDb[static_cast<size_t>(slices - r)], v.firstHz, v.binHz, axis, width);
    std::string& line = out[static_cast<size_t>(r)];
    for (int c = 0; c < width; ++c) {
      for (size_t k = std::size(kShadeFromDb); k-- > 0;) {
        if (levels[static_cast<size_t>(c)] >= kShadeFromDb[k]) {
          line[static_cast<size_t>(c)] = kShades[k];
          break;
        }
      }
    }
  }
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
  wants.readout = ReadoutParts{unit != nullptr, radio != nullptr, unit != nullptr};
  wants.spectrum = d.spectrumRequested;
  wants.stations = d.stationsRequested && passband;
  platform::TuningView view = unit ? unit->Tuning() : platform::TuningView{};
  if (radio) view.dialHz = radio->DialHz();
  const int receiveBottom = d.lentFromBottom ? d.lentFromBottom : t.layout.rxBottom;
  const TuningPlace p =
      PlaceTuning(scr.rows(), t.layout, receiveBottom, t.status, t.capture.captureOn, t.sources.sendingFile, wants);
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
  d.spectrumShown = p.spectrumRows > 0;
  d.stationsShown = p.stationsRows > 0;
  std::vector<platform::StationText> stations;
  if (p.stationsRows) stations = passband->Stations();
  FrequencyAxis axis = WholeBand(t.layout.screenWidth - 1);
  if (d.zoomed && unit) {
    axis = ZoomedBand(view, t.layout.screenWidth - 1, d.zoomLowHz);
    d.zoomLowHz = axis.lowHz;
  }
  DrawTuning(scr, t.layout, t.status, d, view, wants.readout, stations, p, axis);
  scr.Locate(row, col);
  Colour(scr, fg, bg);
}

// Which way the dial moves for a tone to move up in the audio, by the radio's mode: up in the
// upper sideband, down in the lower; 0 for a mode without one.
int SidebandSense(const std::string& mode) {
  for (const char* upper : {"USB", "PKTUSB", "RTTYR", "ECSSUSB"})
    if (mode == upper) return 1;
  for (const char* lower : {"LSB", "PKTLSB", "RTTY", "ECSSLSB"})
    if (mode == lower) return -1;
  return 0;
}

namespace {

// Alt-Z: the radio's dial takes the receiver's offset and the receiver goes back to the tones
// set, so that the radio's filter and FSK keying stay on the station. Returns what the message
// row says.
std::string DialTakesOffset(platform::TuningControl& unit, platform::RadioInfo* radio) {
  const platform::TuningView v = unit.Tuning();
  if (!radio) return v.txMarkHz ? "NO RADIO TO TUNE" : "FSK: TX STAYS ON THE RADIO'S FREQUENCY";
  const long offset = std::lround(std::clamp(v.tunedOffsetHz, -99999.0, 99999.0));
  if (offset == 0) return "RECEIVER ON THE TONES SET: DIAL STAYS";
  const std::optional<double> dial = radio->DialHz();
  if (!dial) return "DIAL UNKNOWN: NOT MOVED";
  const std::string mode = radio->Mode();
  const int sense = SidebandSense(mode);
  if (sense == 0) return "MODE " + (mode.empty() ? std::string("UNKNOWN") : mode) + ": DIAL NOT MOVED";
  const double hz = std::round(*dial + sense * static_cast<double>(offset));
  if (!radio->SetDialHz(hz)) return "THE RADIO'S DIAL CANNOT BE SET";
  unit.Tune(platform::TuningCommand::kSetTones);
  std::string khz = DialText(hz);
  khz.erase(0, khz.find_first_not_of(' '));
  char text[48];
  std::snprintf(text, sizeof text, "DIAL %+ld HZ: %s KHZ", sense * offset, khz.c_str());
  return text;
}

}  // namespace

TuningKey TuningAltKey(const TuningParts& t, int scanCode) {
  using platform::TuningCommand;
  auto alt = [](char letter) { return platform::scan::kAltLetter[letter - 'A']; };
  static constexpr struct {
    char letter;
    TuningCommand command;
  } kCommands[] = {
      {'R', TuningCommand::kReverse},         {'U', TuningCommand::kMarkUp},      {'J', TuningCommand::kMarkDown},
      {'F', TuningCommand::kJumpToStrongest}, {'E', TuningCommand::kAfc},         {'H', TuningCommand::kNextShift},
      {'Q', TuningCommand::kSquelchUp},       {'W', TuningCommand::kSquelchDown}, {'B', TuningCommand::kSearch},
      {'X', TuningCommand::kHoldTransmit},
  };
  std::optional<TuningCommand> command;
  for (const auto& k : kCommands) {
    if (scanCode == alt(k.letter)) command = k.command;
  }
  TuningDisplay& d = t.tuning;
  TuningKey key{true, ""};
  if (scanCode == alt('P')) {
    // The view of every station: only with a unit that decodes them all.
    if (!PassbandUnit(t.channels)) return key;
    d.stationsRequested = !d.stationsRequested;
    RefreshTuning(t, true);
    if (d.stationsRequested && !d.stationsShown) {
      d.stationsRequested = false;
      key.message = "STATIONS: NO ROOM IN THE RECEIVE WINDOW";
    }
    return key;
  }
  if (!command && scanCode != alt('V') && scanCode != alt('O') && scanCode != alt('Z')) return TuningKey{};
  platform::TuningControl* unit = TuningUnit(t.channels);
  if (!unit) return key;
  if (scanCode == alt('Z')) {
    key.message = DialTakesOffset(*unit, t.radio);
  } else if (command) {
    unit->Tune(*command);
    if (*command == TuningCommand::kHoldTransmit) {
      const platform::TuningView v = unit->Tuning();
      char text[48];
      if (!v.txMarkHz) {
        std::snprintf(text, sizeof text, "FSK: TX STAYS ON THE RADIO'S FREQUENCY");
      } else if (v.txHeld) {
        std::snprintf(text, sizeof text, "TX HELD ON %.0f HZ", std::clamp(*v.txMarkHz, 0.0, 99999.0));
      } else {
        std::snprintf(text, sizeof text, "TX FOLLOWS THE RECEIVER");
      }
      key.message = text;
    }
  } else if (scanCode == alt('O')) {
    d.zoomed = !d.zoomed;
    d.zoomLowHz = 0;
    key.message = d.zoomed ? "SPECTRUM ZOOMED: 10 HZ A COLUMN" : "SPECTRUM 300-3000 HZ";
  } else {
    d.spectrumRequested = !d.spectrumRequested;
  }
  RefreshTuning(t, true);
  if (scanCode == alt('V') && d.spectrumRequested && !d.spectrumShown) {
    d.spectrumRequested = false;
    key.message = d.stationsShown ? "SPECTRUM: NO ROOM BESIDE THE STATIONS" : "SPECTRUM: NO ROOM IN THE RECEIVE WINDOW";
  }
  return key;
}

}  // namespace term
