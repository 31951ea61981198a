// Reading the parameter file (PARMS.RTY by default) into the terminal's settings.
#pragma once

#include "term/config/settings.h"
#include "term/core/run_control.h"
#include "term/core/station_io.h"

namespace term {

// Sets every setting to its built-in default (start-up and full restart), including the
// speed tables; the code tables are filled separately (FillCodeTables).
void SetDefaults(Settings& settings);

// Chooses the file from commandTail (or "PARMS.RTY"), opens it with the ".RTY" retry, shows
// and applies every entry, reports invalid entries, and closes it. The pause that follows
// belongs to the start-up sequence.
void readParameterFile(StationIo io, Settings& settings, RunControl& run);

}  // namespace term
