// Channels of the terminal.
#include "term/core/terminal.h"

namespace term {

// Ignores numbers outside 1..kChannelCount. The file object is closed and released; the serial and
// printer channels also close and drop their device, so a second call on a closed channel does
// nothing.
void Channels::CloseChannel(int n) {
  if (n < 1 || n > kChannelCount) return;
  if (channel[static_cast<size_t>(n)]) {
    try {
      channel[static_cast<size_t>(n)]->Close();
    } catch (...) {
      // Closing never fails the terminal; what was written is already on disk.
    }
    // Runs even when Close threw, so the slot is freed either way.
    channel[static_cast<size_t>(n)].reset();
  }
  if (n == kSerialChannel && serial) {
    serial->Close();
    serial = nullptr;
  }
  if (n == kPrinterChannel && printer) {
    printer->Close();
    printer = nullptr;
  }
}

// Leaves the channels and key bindings as they are.
void Terminal::ClearRecords() {
  settings = Settings{};
  layout = ScreenLayout{};
  status = StatusLine{};
  clock = StationClock{};
  errors = ErrorState{};
  line = LineState{};
  receive = ReceiveState{};
  capture = CaptureState{};
  selcal = SelcalState{};
  ring = TransmitRing{};
  transmit = TransmitState{};
  sources = TransmitSources{};
  run = RunControl{};
  tuning = TuningDisplay{};
  worked = WorkedLog{};
}

// Each channel in turn goes through CloseChannel.
void Channels::CloseAllChannels() {
  for (int n = 1; n <= kChannelCount; ++n) CloseChannel(n);
}

}  // namespace term
