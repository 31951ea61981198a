// Stop signals to a flag; SIGPIPE and SIGXFSZ ignored.
#include "host/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace host {

namespace {

volatile sig_atomic_t gStopSignal = 0;

void NoteStop(int signal) {
  if (gStopSignal == 0) gStopSignal = signal;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction note {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  // No SA_RESTART: a wait in poll() returns at once, so the loop sees the flag.
  note.sa_flags = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(signal, &note, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  IgnoreFileSizeSignal();
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int StopSignal() { return gStopSignal; }

}  // namespace host
