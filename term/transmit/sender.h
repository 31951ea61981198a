// The sender: codes from the transmit ring to the line, in ASCII or converted to Baudot.
#pragma once

#include <optional>

#include "term/config/settings.h"
#include "term/core/station_clock.h"
#include "term/core/station_io.h"
#include "term/line/line_codes.h"
#include "term/line/line_state.h"
#include "term/receive/receive_state.h"
#include "term/receive/selcal_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

class Terminal;

// What the sender touches: the serial line and its error handling, the settings and modes that
// shape the conversion, the transmit state and the clock it updates, and the receive side
// that its echo goes to.
struct Sender {
  explicit Sender(Terminal& t);
  StationIo io;
  const Settings& settings;
  const LineState& line;
  StationClock& clock;
  TransmitState& tx;
  const SelcalState& selcal;
  ReceiveState& rx;
};

// Sends the code at txReadIndex (an IdMark only restarts the IdTimer) and returns it. Returns
// nothing when nothing was taken from the ring: PSE is on, or the serial driver still has
// bytes queued (the code waits, so that writing never blocks the loop and PSE, F2 and Alt-C
// act within a character or two).
std::optional<int> SendNextCharacter(const Sender& s, TransmitRing& ring);
// Echoes code c to the receive display when ECHO is on, then sends it.
void EchoAndSendCharacter(const Sender& s, int code);
// Converts one code (Baudot shifts, doubled CR, LTRS after LF, ...) and writes it to the line.
void SendCharacter(const Sender& s, int code);

}  // namespace term
