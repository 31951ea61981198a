// LineState: the serial line's UART addresses and keying patterns (derived from the
// settings) and its modes: Receive or Transmit, Baudot or ASCII, ART, the chosen speed.
#pragma once

#include <cstdint>
#include <string>

#include "term/config/settings.h"

namespace term {

enum class LineMode : int16 { Receive = 0, Transmit = 1 };

// The case of a Baudot stream. NONE: the transmitter has sent no shift yet.
enum class ShiftState : int16 { LTRS, FIGS, NONE };

struct LineState {
  std::string comName = "COM1";
  std::uint16_t comBase = 0;
  std::uint16_t lcrPort = 0, ierPort = 0, mcrPort = 0, lsrPort = 0;
  int16 mcrReceiveBits = 0, mcrTransmitBits = 0;

  LineMode lineMode = LineMode::Receive;
  int16 baudotMode = 1;
  bool artMode = false;
  int16 speedIndex = 0;
  // Receive was asked for while the UART still had bytes to send.
  bool receiveSwitchPending = false;
};

}  // namespace term
