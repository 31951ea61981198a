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
  if (command == platform::TuningCommand::kSetTones) {
    // The radio's dial took the receiver's offset: a hold keeps its place on the air, so its
    // tones move by what the receiver's did.
    const double before = receiver_.TonesOnAir().markHz;
    receiver_.Tune(command);
    if (held_) held_->markHz -= before - receiver_.TonesOnAir().markHz;
    return;
  }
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
