// The transmit side: the ring of waiting characters, its sources, the sender, stored
// messages and files, editing and parking.
#pragma once

#include <string>

#include "term/core/terminal.h"

namespace term {

// Main-loop steps.
void SendNextCharacter(Terminal& t);
void SendCharacter(Terminal& t, int code);
void FeedFromSources(Terminal& t);
void FeedFromKeyboard(Terminal& t, const std::string& key);
void EnterTransmitCharacter(Terminal& t);

// Key actions.
void ClearTransmitBuffer(Terminal& t);
void SwapTransmitBuffer(Terminal& t);
void QueueFile(Terminal& t, const std::string& name);
void StartNextFile(Terminal& t);
void AskAndQueueFile(Terminal& t);
void SendTtyId(Terminal& t);
void AskOtherCall(Terminal& t);
void LogContact(Terminal& t);

// Reads the first line of TTYID.RTY into ttyIdText (empty when it cannot be opened).
void ReadTtyId(Terminal& t);

}  // namespace term
