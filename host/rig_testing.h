// What tests need of hamlib beyond the product: the radio as hamlib itself sees it, behind the
// Rig class's back, so that the test can tell what the class did to it.
#pragma once

#include <optional>
#include <string>

#include "host/rig.h"

namespace host::testing {

// Whether hamlib says the radio's transmitter is keyed; nothing when it cannot tell.
std::optional<bool> RadioKeyed(const Rig& rig);
// Tunes the radio or sets its mode ("PKTUSB") as another program would; false when refused.
bool TuneRadio(const Rig& rig, double hz);
bool SetRadioMode(const Rig& rig, const std::string& mode);

}  // namespace host::testing
