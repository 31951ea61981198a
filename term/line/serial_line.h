// The serial line: UART addresses and modem-control patterns, opening the port, framing and
// speed, and the line-level side of the switch between Receive and Transmit.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "term/config/settings.h"
#include "term/core/layout.h"
#include "term/core/station_io.h"
#include "term/core/status_line.h"
#include "term/line/line_state.h"
#include "term/receive/receive_state.h"
#include "term/transmit/transmit_state.h"

namespace term {

// After the parameter file: register addresses, comName, mcrReceiveBits, mcrTransmitBits.
void DeriveLineControl(const Settings& settings, LineState& line);
// Opens comName as channel 1 and programs it (steps 8 to 11 of the outer cycle).
void OpenSerialLine(StationIo io, const Settings& settings, LineState& line, ReceiveState& rx, TransmitState& tx);
// Line control for baudotMode, F8 label, speedIndex 0, SetSpeed.
void SetFraming(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
                LineState& line);
// Divisor for the current speed, F7 label, DrawKeyLine.
void SetSpeed(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, const Settings& settings,
              LineState& line);
// Divisor for a rate with the given clock, in single precision, rounded with halves away
// from zero. 0 when the rate is 0 or less (no divisor); INT_MAX at most.
int SpeedDivisor(double uartClock, int rate);
// Sets the two low modem-control bits, keeping bits 2 to 7.
void SetModemControlBits(platform::Machine& io, const LineState& line, int bits);
// Line-status register bits 5 and 6 both set: the UART has sent everything.
bool TransmitterEmpty(platform::Machine& io, const LineState& line);

}  // namespace term
