// The transmit side: the ring of waiting characters, its sources, the sender, stored
// messages and files, editing and parking.
#pragma once

#include <cstdint>
#include <string>

#include "term/core/terminal.h"

namespace term {

// Codes the transmit entry acts on. A typed line-feed or CR glyph is taken as the code it
// stands for.
constexpr int kTxBell = 7, kTxBackspace = 8, kTxLineFeed = 10, kTxCarriageReturn = 13;
constexpr int kRecallStoredMessage = 18;  // Ctrl-R
constexpr int kStoreMessage = 19;         // Ctrl-S
constexpr int kRepeatNext = 255;          // then a count and the code to repeat
constexpr int kQbApostrophe = 39;         // followed by a bell in QB mode
// The glyphs the transmit window shows for a line feed and a carriage return.
constexpr int kLineFeedGlyph = 20, kCarriageReturnGlyph = 23;

// Main-loop steps.
// Sends the code at txReadIndex. Returns false when nothing was taken from the ring: PSE is
// on, or the serial driver still has bytes queued (the code waits, so that writing never
// blocks the loop and PSE, F2 and Alt-C act within a character or two).
bool SendNextCharacter(Terminal& t);
// Echoes code c to the receive display when ECHO is on, then sends it.
void EchoAndSendCharacter(Terminal& t, int code);
// Converts one code (Baudot shifts, doubled CR, LTRS after LF, ...) and writes it to the line.
void SendCharacter(Terminal& t, int code);
void FeedFromSources(Terminal& t);
void FeedFromKeyboard(Terminal& t, const std::string& key);
// Enters one character (typed, or from a file or the send queue) into the transmit ring,
// echoing it in the transmit window; while a repetition is pending, the repeated one instead.
void EnterTransmitCharacter(Terminal& t, std::uint8_t ch);
// Enters the next copy of a pending repetition.
void EnterRepeatedCharacter(Terminal& t);
// Appends text to the send queue (messageText) and turns sendingMessage on.
void AppendToSendQueue(TransmitSources& sources, const std::string& text);
// Code 8 entered: removes the last waiting code from the ring and the window.
void EraseLastEntered(Terminal& t);

// Key actions.
void ClearTransmitBuffer(Terminal& t);
void SwapTransmitBuffer(Terminal& t);
// Queues a file to be sent after the ones waiting (at most six wait; more are ignored); an
// empty name queues nothing. Starts it at once when no file is being sent.
void QueueFile(Terminal& t, const std::string& name);
// Closes the file being sent and opens the next queued one that can be opened.
void StartNextFile(Terminal& t);
// TX FLE: asks for a file name and queues it; "STOP" abandons the file being sent.
void AskAndQueueFile(Terminal& t);
// TTY ID: the other station's call, the identification with its IdMark, and a CR (or the
// date and time in the zulu layout) on the send queue.
void SendTtyId(Terminal& t);
// QSO ID: asks for the other station's call sign.
void AskOtherCall(Terminal& t);
// Code 19 entered: asks for a new stored message.
void AskStoredMessage(Terminal& t);
// The transmit half of the not-at-keys answer: two beeps and AWAY.MSG queued.
void SendAwayMessage(Terminal& t);

// The most of TTYID.RTY's first line that is read.
constexpr std::size_t kMaxTtyIdLength = 255;

// Reads the first line of TTYID.RTY into ttyIdText (empty when it cannot be opened).
void ReadTtyId(Terminal& t);

}  // namespace term
