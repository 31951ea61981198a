// Amateur bands by frequency, named as ADIF logs name them ("20m", "70cm").
#pragma once

#include <string_view>

namespace common {

// The ADIF band that holds `hz` (edges included), or an empty view outside every band.
std::string_view BandOf(double hz);

}  // namespace common
