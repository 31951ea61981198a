// Call signs in received text: which words have the form of an amateur or MARS call, and
// taking the other station's call from the receive window (Alt-G).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_screen.h"
#include "term/core/layout.h"

namespace term {

// True when `word` (capitals) has the form of a call: a prefix of up to three letters and
// digits ending in a letter, one or two digits, one to four letters (K1ABC, 9A1A, 3DA0RU),
// optionally with a prefix or suffix after a slash (VP2V/K1ABC, K1ABC/QRP).
bool IsCallSign(std::string_view word);

// The call itself of a call with a prefix or suffix (K1ABC of K1ABC/QRP, of VP2V/K1ABC the
// part after the slash); `call` must have the form of a call.
std::string_view BaseCall(std::string_view call);

// The calls in `text`, oldest first, in capitals; words end at anything but a letter, a
// digit or a slash.
std::vector<std::string> CallsInText(std::string_view text);

// The text of the receive window, oldest row first; a row filled to its last cell runs on
// into the next without a break, as the window wrapped it.
std::string ReceiveWindowText(const platform::TextScreen& scr, const ScreenLayout& layout);

// The call Alt-G takes: the most recent call in `text` that is none of `ownCalls`; when
// `current` (the QSO ID) is one of the calls there, the distinct call before it (after the
// oldest, the most recent again). Nothing when the text holds no other station's call.
std::optional<std::string> PickCall(std::string_view text, const std::vector<std::string>& ownCalls,
                                    std::string_view current);

// The station's own calls: the calls in its identification and in its SELCAL texts.
std::vector<std::string> OwnCalls(std::string_view ttyIdText, std::string_view asciiSelcal,
                                  std::string_view baudotSelcal);

}  // namespace term
