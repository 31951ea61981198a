// Channels of the terminal.
#include "term/core/terminal.h"

namespace term {

void Terminal::CloseChannel(int n) {
  if (n < 1 || n > 5) return;
  if (channel[static_cast<size_t>(n)]) {
    try {
      channel[static_cast<size_t>(n)]->Close();
    } catch (...) {
      // Closing never fails the terminal; what was written is already on disk.
    }
    channel[static_cast<size_t>(n)].reset();
  }
  if (n == 1 && serial) {
    serial->Close();
    serial = nullptr;
  }
  if (n == 4 && printer) {
    printer->Close();
    printer = nullptr;
  }
}

void Terminal::CloseAllChannels() {
  for (int n = 1; n <= 5; ++n) CloseChannel(n);
}

}  // namespace term
