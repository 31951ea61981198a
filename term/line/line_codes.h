// The terminal's codes, each named once: the Baudot codes the decoder and the sender handle
// themselves, the ASCII control codes of the receive window and the transmit entry, and the
// codes the transmit ring gives a meaning of its own.
#pragma once

namespace term {

// Baudot (ITA2) codes, as the UART delivers and takes them: five data bits.
constexpr int kBaudotBlank = 0;
constexpr int kBaudotSpace = 4;
constexpr int kBaudotFigs = 27;
constexpr int kBaudotLtrs = 31;
constexpr int kBaudotCodeBits = 0x1F;
// Received bytes are masked to seven bits: a parity or stop bit read as data is noise.
constexpr int kSevenBits = 0x7F;
// The characters the code tables give the blank and the two shifts, so that a shift can travel
// as a character: in the receive history (a shift that came while already in that case), in a
// SELCAL call and in the send tables.
constexpr char kBlankMark = 0, kFigsMark = 24, kLtrsMark = 25;

// ASCII control codes the receive window, the printer and the transmit entry act on.
constexpr int kBell = 7, kBackspace = 8, kLineFeed = 10, kFormFeed = 12, kCarriageReturn = 13;
constexpr int kEscape = 27;
// Codes below this are control codes; from it on they are printed.
constexpr int kFirstPrintable = 32;
// Clearing this bit folds a lower-case ASCII letter to its capital.
constexpr int kLowerCaseBit = 0x20;

// "+" in Baudot (without EURO) goes out kPlusCopies times in all: the far end's teleprinter
// takes the run as the end-of-message sign, and with the standard table the line carries
// twelve letters shifts.
constexpr int kPlus = 43;
constexpr int kPlusCopies = 12;

// Codes typed into the transmit ring with a meaning of their own.
constexpr int kRecallStoredMessage = 18;  // Ctrl-R
constexpr int kStoreMessage = 19;         // Ctrl-S
constexpr int kRepeatNext = 255;          // then a count and the code to repeat
constexpr int kQbApostrophe = 39;         // followed by a bell in QB mode
// Taken from the ring, this code switches the line to Receive once it is sent.
constexpr int kTurnaroundCode = 5;
// Stands in the ring after the identification: taking it restarts the IdTimer; nothing is sent.
constexpr int kIdMark = 254;
// The glyphs (code page 437) the transmit window shows for a line feed and a carriage return;
// typed, they are taken as the code they stand for.
constexpr int kLineFeedGlyph = 20, kCarriageReturnGlyph = 23;

}  // namespace term
