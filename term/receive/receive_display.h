// Received text to the receive window, the printer and the capture file.
#pragma once

#include "platform/text_screen.h"
#include "term/core/station_io.h"
#include "term/line/line_codes.h"
#include "term/line/line_state.h"
#include "term/receive/receive_state.h"
#include "term/receive/selcal_state.h"

namespace term {

// The settings and modes that change how the receive window shows a character.
struct ReceiveLook {
  bool noBell = false;
  bool artMode = false;
  bool packetMode = false;
};
ReceiveLook LookOf(const Settings& settings, const LineState& line);

// Shows, prints and captures one received character (or one the transmitter echoes).
void ShowReceived(StationIo io, const Settings& settings, const LineState& line, const SelcalState& selcal,
                  ReceiveState& rx, char ch);
// Puts one character into the receive window at the receive cursor.
void WriteReceiveWindow(platform::TextScreen& scr, const ScreenLayout& layout, const ReceiveLook& look,
                        ReceiveState& rx, char ch);
// Sends one character to the printer; failures are skipped silently.
void PrintReceived(ErrorReport io, ReceiveState& rx, char ch);
// RX FLE: start or stop a capture to disk.
void ToggleCapture(StationIo io, const LineState& line, ReceiveState& rx, SelcalState& selcal);
// Ends the running capture as RX FLE does: the run the compressing writer holds back and a
// closing line end are written, the file is closed.
void StopCapture(ErrorReport io, bool artMode, ReceiveState& rx);
// StopCapture for the ways out of the program and the resets: does nothing when no capture
// runs, and never throws; a failing write still leaves the file closed.
void EndCapture(ErrorReport io, bool artMode, ReceiveState& rx);
// Writes a line end (CR LF) to the capture file on channel 3.
void WriteCaptureLineEnd(ErrorReport io);

}  // namespace term
