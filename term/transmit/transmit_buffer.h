// The transmit entry: typed keys, files and the send queue into the transmit ring, echoed in
// the transmit window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_screen.h"
#include "term/config/settings.h"
#include "term/core/channels.h"
#include "term/core/layout.h"
#include "term/line/line_state.h"
#include "term/transmit/sender.h"
#include "term/transmit/transmit_state.h"

namespace term {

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
// Alt-C: clears the waiting text, stops the file being sent and drops queued files.
void ClearTransmitBuffer(Channels& channels, platform::TextScreen& scr, const ScreenLayout& layout,
                         TransmitSources& sources, TransmitState& tx, TransmitRing& ring);

}  // namespace term
