// Brings a simulated station from the banner to the working screen: the one set-up of a
// booted station that unit, fault-injection and fuzz tests share.
#pragma once

#include <string>
#include <string_view>

#include "sim_station.h"
#include "term/config/parameter_keywords.h"
#include "term/core/errors.h"
#include "term/core/startup.h"
#include "term/line/code_tables.h"
#include "term/receive/receive_display.h"

namespace testing_support {

// Runs the start-up sequence and the outer cycle. A key ends the banner wait at once; the
// time questions are answered with `timeAnswers` once the parameter-file pause is over.
template <class Station>
void Boot(Station& s, const std::string& timeAnswers = "\r\r\r") {
  s.keys.Type(" ", 0);
  s.keys.Type(timeAnswers, s.time.MonotonicMs() + 6000);
  term::StartUp(s.t);
  term::OuterCycle(s.t);
}

// Boots with `parms` as the whole of PARMS.RTY, which must name the time type (no time
// questions are answered).
template <class Station>
void BootWithFile(Station& s, const std::string& parms) {
  s.files.Put("PARMS.RTY", parms);
  Boot(s, "");
}

// Boots with TIME=UTC (so no time questions) and `parms` after it in PARMS.RTY.
template <class Station>
void BootUtc(Station& s, const std::string& parms = "") {
  BootWithFile(s, "TIME=UTC\r\n" + parms);
}

// Brings a station to the point of start-up where the parameter file is read, as start-up
// does: the machine's facts, the code tables and the defaults set, the start-up error handler
// in force.
template <class Station>
void ReadyToReadParameters(Station& s) {
  auto& st = s.t.settings;
  st.screenWidth = static_cast<term::int16>(s.machine.screen().columns());
  st.com1Base = s.machine.bios().com1Base;
  st.com2Base = s.machine.bios().com2Base;
  st.machineId = s.machine.bios().machineId;
  term::FillCodeTables(st.codes);
  term::SetDefaults(st);
  term::InstallStartupErrorHandler(s.t.errors);
}

// Each character of `text` shown as received: the receive window, and the capture and the
// printer where they are on.
template <class Station>
void ShowReceivedText(Station& s, std::string_view text) {
  for (char c : text) term::ShowReceived(s.t.io(), s.t.settings, s.t.line, s.t.selcal, s.t.receive, c);
}

// RX FLE: opens the receive capture (asking what it asks) or closes it.
template <class Station>
void ToggleCapture(Station& s) {
  term::ToggleCapture(s.t.io(), s.t.line, s.t.receive, s.t.selcal);
}

// A station booted with TIME=UTC and `parms`.
struct BootedStation : SimStation {
  explicit BootedStation(const std::string& parms = "", int columns = 80) : SimStation(columns) {
    BootUtc(*this, parms);
  }
};

}  // namespace testing_support
