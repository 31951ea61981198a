// The tuning display and the receive keys, for a terminal unit with a receiver of its own (the
// software modem): a readout of the signal's offset, signal-to-noise and lock with the receive
// settings, always on the screen where the layout leaves room, and the passband spectrum with
// the mark and space marked, in the rows beyond the layout or, on request, over the receive
// window's bottom rows. With any other unit none of it shows and the keys do nothing. A radio
// read through hamlib puts its dial frequency in front of the readout, with any unit. A unit
// that decodes every station in the passband shows them, on request, one line each, in the
// place the spectrum would have.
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
// The spectrum asked for on a screen without rows to spare takes at most this many rows of the
// receive window (the last one marks mark, space and the frequencies), and leaves it at least
// two of its own.
constexpr int kBorrowedSpectrumRows = 4;
constexpr int kMinReceiveRows = 2;
// In rows beyond the layout the spectrum is at most this tall.
constexpr int kMaxSpectrumRows = 9;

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
};

// What the readout holds: the receiver's figures with a unit that has a receiver of its own, the
// radio's dial with a radio.
struct ReadoutParts {
  bool receiver = true;
  bool dial = false;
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
};

// The readout and spectrum on a screen of `screenRows` rows with the given bands, what the
// status line and the message row show now, and what is asked for. The readout
// never covers a text of the terminal's own: at 80 columns it stands at the right of the message
// row (unless a long message reaches it), at 40 on the second status row beside the file names.
// The view of every station goes where the spectrum would, in its place: in the rows beyond
// the layout, or over all of the receive window but its first kMinReceiveRows rows.
// `receiveBottom` is the receive window's last row with none of it lent.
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
// noise floor, and a last row with the frequencies and the mark (M) and space (S) positions.
std::vector<std::string> SpectrumRows(const platform::TuningView& view, int width, int rows);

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

// The receive keys among the Alt keys: true when `scanCode` is one of them (acted on, or
// ignored with a unit that has no receiver of its own).
bool TuningAltKey(const TuningParts& t, int scanCode);

}  // namespace term
