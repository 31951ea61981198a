// The afsk unit's tuning: the receiver's, with the transmitter following it or held.
#include "afsk/transceiver_tuning.h"

namespace afsk {

platform::TuningView TransceiverTuning::Tuning() const {
  platform::TuningView v = receiver_.Tuning();
  if (!sends_) return v;
  const modem::Tones tx = TransmitTones();
  v.txMarkHz = tx.MarkOnAir();
  v.txSpaceHz = tx.SpaceOnAir();
  v.txHeld = held();
  return v;
}

void TransceiverTuning::Tune(platform::TuningCommand command) {
  if (command != platform::TuningCommand::kHoldTransmit) {
    receiver_.Tune(command);
    return;
  }
  if (!sends_) return;
  if (held_) {
    held_.reset();
  } else {
    held_ = receiver_.TonesOnAir();
  }
}

}  // namespace afsk
