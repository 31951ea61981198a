// The radio as hamlib sees it, for the tests.
#include "host/rig_testing.h"

#include <hamlib/rig.h>

namespace host::testing {

std::optional<bool> RadioKeyed(const Rig& rig) {
  ptt_t ptt = RIG_PTT_OFF;
  // A failed query yields nothing rather than the off it starts from, so tests can tell unknown
  // from released.
  if (rig_get_ptt(rig.Native(), RIG_VFO_CURR, &ptt) != RIG_OK) return std::nullopt;
  return ptt != RIG_PTT_OFF;
}

bool TuneRadio(const Rig& rig, double hz) {
  return rig_set_freq(rig.Native(), RIG_VFO_CURR, static_cast<freq_t>(hz)) == RIG_OK;
}

bool SetRadioMode(const Rig& rig, const std::string& mode) {
  const rmode_t m = rig_parse_mode(mode.c_str());
  // An unknown mode name fails before hamlib is asked; the passband becomes the mode's normal one.
  return m != RIG_MODE_NONE && rig_set_mode(rig.Native(), RIG_VFO_CURR, m, RIG_PASSBAND_NORMAL) == RIG_OK;
}

}  // namespace host::testing
