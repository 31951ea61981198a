// The tuning display and the receive keys, for a terminal unit with a receiver of its own (the
// software modem): a readout of the signal's offset, signal-to-noise and lock with the receive
// settings (and, where it fits, the mark tone and the transmitter's hold), always on the screen
// where the layout leaves room; a waterfall of the last seconds in the rows beyond the layout;
// and, on request, the passband spectrum over the receive window's bottom rows. Both mark the
// receiver's tones (M, S) and the transmitter's where they differ (m, s), over the whole band
// or zoomed to about 10 Hz a column around the tones. With any other unit none of it shows and the keys do nothing. A
// radio read through hamlib puts its dial frequency in front of the readout, with any unit. A unit that decodes every
// station in the passband shows them, on request, one line each, in the place the spectrum would have.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/radio_info.h"
#include "platform/text_screen.h"
#include "platform/tuning.h"
#include "term/config/settings.h"
#include "term/core/channels.h"
#include "term/core/layout.h"
#include "term/core/status_line.h"
#include "term/receive/capture_state.h"
#include "term/receive/receive_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

// How often the display is brought up to date.
constexpr std::int64_t kTuningRefreshMs = 200;
// The readout's widths: everything, and offset, SNR, lock and shift only; beside a file name at
// 40 columns with the dial in front, offset, lock and reverse only (kTinyReadoutWidth).
constexpr int kReadoutWidth = 37;
constexpr int kShortReadoutWidth = 18;
constexpr int kTinyReadoutWidth = 9;
// The radio's dial in kHz ("14083.00"), a blank between it and the receiver's figures.
constexpr int kDialWidth = 8;
// The receiver's mark tone and the transmitter's hold in front of the rest ("M2275Hz HOLD ").
constexpr int kTonesWidth = 13;
// The spectrum asked for on a screen without rows to spare takes at most this many rows of the
// receive window (the last one marks mark, space and the frequencies), and leaves it at least
// two of its own.
constexpr int kBorrowedSpectrumRows = 4;
constexpr int kMinReceiveRows = 2;
// In rows beyond the layout the waterfall (or the view of every station) is at most this tall.
constexpr int kMaxSpectrumRows = 9;
// Rows a screen taller than the standard one keeps below the layout for the readout and the
// waterfall (its scale and three rows), before the receive window grows.
constexpr int kTuningRowsKept = 5;
// Hertz per column of the zoomed spectrum and waterfall.
constexpr double kZoomColumnHz = 10;

struct TuningDisplay {
  // The operator asked for the spectrum over the receive window (the view key).
  bool spectrumRequested = false;
  // The operator asked for the view of every station (the stations key).
  bool stationsRequested = false;
  // While the receive window lends rows to the spectrum or the stations: its bottom row before
  // and now.
  int16 lentFromBottom = 0, lentToBottom = 0;
  // The area the readout was last drawn in (0: none), to blank it when it moves.
  int16 readoutRow = 0, readoutCol = 0, readoutWidth = 0;
  std::int64_t lastDrawMs = -1;
  // The message row as last drawn around: a new or removed message redraws at once.
  bool messageShown = false;
  std::string message;
  // The operator zoomed in (the zoom key), and the zoomed band's lowest frequency (0: to be
  // centred on the tones); it moves only when a tone nears its edge.
  bool zoomed = false;
  double zoomLowHz = 0;
  // What the last drawing showed of what was asked for.
  bool spectrumShown = false, stationsShown = false;
};

// The frequencies across the spectrum's and the waterfall's columns: column c covers
// lowHz + c * columnHz up to the next.
struct FrequencyAxis {
  double lowHz = 300;
  double columnHz = 2700.0 / 79;
  int ColumnOf(double hz) const;
};

// 300-3000 Hz over `width` columns.
FrequencyAxis WholeBand(int width);
// kZoomColumnHz a column over `width` columns, around the receiver's tones in `view`; `lowHz`
// the band shown so far (0: none), kept while the tones stay well inside it.
FrequencyAxis ZoomedBand(const platform::TuningView& view, int width, double lowHz);

// What the readout holds: the receiver's figures with a unit that has a receiver of its own, the
// radio's dial with a radio.
struct ReadoutParts {
  bool receiver = true;
  bool dial = false;
  bool tones = false;  // the mark tone and the hold in front, where they fit
};

// What the display is asked to show.
struct TuningWants {
  ReadoutParts readout;
  bool spectrum = false;  // the spectrum over the receive window (the view key)
  bool stations = false;  // every station's line, in the spectrum's place (the stations key)
};

// The widest readout of `parts` that fits in `room` columns; 0 when none does.
int ReadoutWidth(ReadoutParts parts, int room);

// Where the display goes.
struct TuningPlace {
  int readoutRow = 0, readoutCol = 0, readoutWidth = 0;  // width 0: no room for it now
  int spectrumTop = 0, spectrumRows = 0;                 // rows 0: no spectrum
  bool overReceiveWindow = false;                        // the rows are the receive window's
  int stationsTop = 0, stationsRows = 0;                 // rows 0: no view of the stations
  int waterfallTop = 0, waterfallRows = 0;               // beyond the layout; its scale first
};

// The readout and spectrum on a screen of `screenRows` rows with the given bands, what the
// status line and the message row show now, and what is asked for. The readout
// never covers a text of the terminal's own: at 80 columns it stands at the right of the message
// row (unless a long message reaches it), at 40 on the second status row beside the file names.
// In the rows beyond the layout the waterfall stands under the readout, or the view of every
// station in its place. Over the receive window's bottom rows, keeping kMinReceiveRows of its
// own, go the spectrum asked for (the lowest kBorrowedSpectrumRows) and the view of every
// station when it is not beyond the layout (above the spectrum when both fit, alone
// otherwise). `receiveBottom` is the receive window's last row with none of it lent.
TuningPlace PlaceTuning(int screenRows, const ScreenLayout& layout, int receiveBottom, const StatusLine& status,
                        bool captureShown, bool sendShown, const TuningWants& wants);

// The readout of `parts` in `width` columns (one ReadoutWidth gives), e.g.
// " +150Hz  12dB LOCK 170R AFC SQ0  SRCH", or with the dial
// "14083.00  +150Hz  12dB LOCK 170R AFC SQ0  SRCH".
std::string ReadoutText(const platform::TuningView& view, int width, ReadoutParts parts = {});

// The dial frequency in kHz in kDialWidth columns: to 10 Hz while it fits ("14083.00",
// "144083.00" to 100 Hz), dashes while it is unknown.
std::string DialText(std::optional<double> dialHz);

// The spectrum as `rows` rows of `width` CP437 characters: bars of block characters over the
// noise floor, and a last row with the scale (ScaleRow).
std::vector<std::string> SpectrumRows(const platform::TuningView& view, int width, int rows, const FrequencyAxis& axis);
std::vector<std::string> SpectrumRows(const platform::TuningView& view, int width, int rows);

// The scale under the spectrum and over the waterfall: M and S at the receiver's mark and
// space, m and s at the transmitter's where they differ, and the frequencies where they fit
// with a blank either side, never over a mark.
std::string ScaleRow(const platform::TuningView& view, int width, const FrequencyAxis& axis);

// The waterfall as `rows` rows of `width` CP437 characters: the scale, then the receiver's
// latest spectra, newest first, one a row, each cell shaded by its level over the noise.
std::vector<std::string> WaterfallRows(const platform::TuningView& view, int width, int rows,
                                       const FrequencyAxis& axis);

// The view of every station as `rows` rows of `width` characters: a heading with how many are
// heard, then one line per station, lowest tone first, its tag ("[1275 Hz] ") before the end
// of its latest text.
std::vector<std::string> StationRows(const std::vector<platform::StationText>& stations, int width, int rows);

// The receive tuning of the unit behind the terminal's serial line, if it has any.
platform::TuningControl* TuningUnit(const Channels& channels);
// Every station in the passband, from the unit behind the serial line, if it can decode them.
platform::PassbandView* PassbandUnit(const Channels& channels);

// The parts of the terminal the display and the receive keys use: the display's own record,
// the screen with the receive window it lends rows from (and the window's text, which scrolls
// up with it), the status line, capture and sending the readout stands beside, the unit behind
// the serial line, the clock that paces it and the radio with the dial, if any.
struct TuningParts {
  TuningDisplay& tuning;
  platform::TextScreen& screen;
  ScreenLayout& layout;
  ReceiveState& receive;
  const StatusLine& status;
  const CaptureState& capture;
  const TransmitSources& sources;
  const Channels& channels;
  const platform::TimeSource& time;
  platform::RadioInfo* radio;
};

// From the main loop: redraws the display when it is due (every kTuningRefreshMs, at once when
// the message row changed or `now` is set). Leaves the cursor and colour as it found them.
// The unit decodes every station only while their view is on the screen.
void RefreshTuning(const TuningParts& t, bool now = false);

// Which way the radio's dial moves for an audio tone to move up, by the radio's mode (hamlib's
// name): 1 in the upper sideband (USB, PKTUSB, RTTYR), -1 in the lower (LSB, PKTLSB, RTTY),
// 0 in a mode without one.
int SidebandSense(const std::string& mode);

// What a receive key did: `taken` when the scan code is one of them (acted on, or ignored with
// a unit that has no receiver of its own), and what the message row is to say, if anything.
struct TuningKey {
  bool taken = false;
  std::string message;
};

// The receive keys among the Alt keys, with the transmitter's hold (Alt-X), the zoom (Alt-O)
// and the receiver's offset into the radio's dial (Alt-Z).
TuningKey TuningAltKey(const TuningParts& t, int scanCode);

}  // namespace term
