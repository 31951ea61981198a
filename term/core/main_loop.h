// The main polling loop: outer passes with the status line, ten inner passes each.
//
// A received byte: InnerPass -> ReceiveNextByte: ActOnHistory (receive_decoder.h) watches for
// SELCAL -> ReadReceivedByte(io) reads it from the serial driver -> DecodeByte gives at most
// one character -> ShowReceived(io, settings, line, selcal, receive, ch) (receive_display.h)
// -> WriteReceiveWindow(screen, layout, look, receive, ch), PrintReceived(io, receive, ch)
// and the capture.
// A typed key: InnerPass polls the keyboard -> FeedFromKeyboard(sender, ring, sources, key)
// (transmit_buffer.h) -> EnterTransmitCharacter(sender, ring, sources, ch) shows it in the
// transmit window and pushes it on the TransmitRing -> SendNextCharacter(sender, ring)
// (sender.h) takes the oldest code -> SendCharacter(sender, code) writes it to the line
// (converted to Baudot with its shifts).
#pragma once

#include <optional>

namespace term {

class Terminal;

// The receive step of an inner pass: acts on the SELCAL history, reads one byte from the line,
// decodes it and shows the character. Returns the character, if the byte gave one.
std::optional<char> ReceiveNextByte(Terminal& t);
// One inner pass; false when a reset request leaves the loop.
bool InnerPass(Terminal& t);
// One outer pass and its ten inner passes; false when a reset request leaves the loop.
bool OuterPass(Terminal& t);
// Runs outer passes until a reset request; waits briefly whenever a pass found nothing to do.
void MainLoop(Terminal& t);
// Runs pending function-key handlers (the event model: called between loop steps).
void ServiceFunctionKeys(Terminal& t);

}  // namespace term
