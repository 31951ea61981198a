// The signals that end a program from outside (SIGTERM, SIGINT, SIGHUP, SIGQUIT), turned into
// a flag the program's loop checks so that its own clean-up runs; SIGPIPE and SIGXFSZ ignored.
#pragma once

namespace host {

// Notes the stop signals instead of dying of them, and ignores SIGPIPE: a write to a pipe
// whose reader has gone fails with EPIPE, which the writer reports like any other failure.
// Installed before the screen is taken over, so that ncurses keeps its hands off them.
// SIGXFSZ is ignored as IgnoreFileSizeSignal does.
void CatchStopSignals();

// Ignores SIGXFSZ: a write past the file-size limit (ulimit -f) fails with EFBIG, which the
// writer reports like a full disk, instead of the signal ending the program with its files
// half written.
void IgnoreFileSizeSignal();

// The first stop signal that arrived (its number), or 0.
int StopSignal();

}  // namespace host
