// The transmit side: the ring of waiting characters, its sources, the sender, stored
// messages and files, editing and parking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "term/config/settings.h"
#include "term/core/channels.h"
#include "term/core/station_io.h"
#include "term/core/layout.h"
#include "term/core/station_clock.h"
#include "term/core/status_line.h"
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

// What entering a code touches: the transmit window it is echoed in, the settings and modes
// that shape the entry, the transmit state and the ring it waits in.
struct TransmitEntry {
  TransmitEntry(const Sender& s, TransmitRing& ring);
  platform::TextScreen& scr;
  const ScreenLayout& layout;
  const Settings& settings;
  const LineState& line;
  TransmitState& tx;
  TransmitRing& ring;
};

// Main-loop steps.
// Sends the code at txReadIndex (an IdMark only restarts the IdTimer) and returns it. Returns
// nothing when nothing was taken from the ring: PSE is on, or the serial driver still has
// bytes queued (the code waits, so that writing never blocks the loop and PSE, F2 and Alt-C
// act within a character or two).
std::optional<int> SendNextCharacter(const Sender& s, TransmitRing& ring);
// Echoes code c to the receive display when ECHO is on, then sends it.
void EchoAndSendCharacter(const Sender& s, int code);
// Converts one code (Baudot shifts, doubled CR, LTRS after LF, ...) and writes it to the line.
void SendCharacter(const Sender& s, int code);
// The transmit entry takes the sender's records (a packet-mode backspace goes to the line at
// once), the ring and the sources it feeds from.
void FeedFromSources(const Sender& s, TransmitRing& ring, TransmitSources& sources);
void FeedFromKeyboard(const Sender& s, TransmitRing& ring, TransmitSources& sources, const std::string& key);
// Enters one character (typed, or from a file or the send queue) into the transmit ring,
// echoing it in the transmit window; while a repetition is pending, the repeated one instead.
void EnterTransmitCharacter(const Sender& s, TransmitRing& ring, TransmitSources& sources, std::uint8_t ch);
// Enters the next copy of a pending repetition.
void EnterRepeatedCharacter(const TransmitEntry& e);
// Appends text to the send queue (messageText) and turns sendingMessage on.
void AppendToSendQueue(TransmitSources& sources, const std::string& text);
// Code 8 entered: removes the last waiting code from the ring and the window.
void EraseLastEntered(const Sender& s, TransmitRing& ring);

// Key actions.
void ClearTransmitBuffer(Channels& channels, platform::TextScreen& scr, const ScreenLayout& layout,
                         TransmitSources& sources, TransmitState& tx, TransmitRing& ring);
void SwapTransmitBuffer(StationIo io, TransmitSources& sources, TransmitState& tx, TransmitRing& ring);
// Queues a file to be sent after the ones waiting (at most six wait; more are ignored); an
// empty name queues nothing. Starts it at once when no file is being sent.
void QueueFile(StationIo io, TransmitSources& sources, const std::string& name);
// Closes the file being sent and opens the next queued one that can be opened.
void StartNextFile(StationIo io, TransmitSources& sources);
// TX FLE: asks for a file name and queues it; "STOP" abandons the file being sent.
void AskAndQueueFile(StationIo io, TransmitSources& sources);
// TTY ID: the other station's call, the identification with its IdMark, and a CR (or the
// date and time in the zulu layout) on the send queue.
void SendTtyId(platform::Clock& wallClock, const Settings& settings, const StationClock& clock, const TransmitState& tx,
               TransmitSources& sources);
// QSO ID: asks for the other station's call sign.
void AskOtherCall(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, TransmitState& tx);
// Code 19 entered: asks for a new stored message.
void AskStoredMessage(platform::Machine& m, const ScreenLayout& layout, StatusLine& status, TransmitState& tx);
// The transmit half of the not-at-keys answer: two beeps and AWAY.MSG queued.
void SendAwayMessage(StationIo io, TransmitSources& sources);

// The most of TTYID.RTY's first line that is read.
constexpr std::size_t kMaxTtyIdLength = 255;

// Reads the first line of TTYID.RTY into ttyIdText (empty when it cannot be opened).
void ReadTtyId(StationIo io, TransmitState& tx);

}  // namespace term
