// The afsk unit's tuning as the operator meets it: the receiver's, and where the transmitter
// sends. As fldigi and MMTTY do, the transmitter sends on the tones the receiver listens on
// when it is keyed, so a reply goes where the station was copied; a hold fixes it at the
// receiver's tones of the moment while the receiver is tuned elsewhere.
#pragma once

#include <optional>

#include "afsk/receiver.h"
#include "modem/modem.h"
#include "platform/tuning.h"

namespace afsk {

class TransceiverTuning : public platform::TuningControl {
 public:
  // `sends`: the unit sends audio tones (not when another port sends FSK).
  TransceiverTuning(Receiver& receiver, bool sends) : receiver_(receiver), sends_(sends) {}

  platform::TuningView Tuning() const override;
  // The receive commands go to the receiver; kHoldTransmit sets or ends the hold; after
  // kSetTones a hold stays where it was on the air.
  void Tune(platform::TuningCommand command) override;

  // The tones for a transmission keyed now.
  modem::Tones TransmitTones() const { return held_ ? *held_ : receiver_.TonesOnAir(); }
  bool held() const { return held_.has_value(); }

 private:
  Receiver& receiver_;
  bool sends_;
  std::optional<modem::Tones> held_;
};

}  // namespace afsk
