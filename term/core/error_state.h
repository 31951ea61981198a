// ErrorState: which error handler is in force and what the last failure left.
#pragma once

#include <cstdint>

namespace term {

// Which error handler is in force.
enum class ErrorHandler { Startup, Main, SilentPrinter };

constexpr std::int64_t kReceiveLossQuietMs = 10000;

struct ErrorState {
  ErrorHandler errorHandler = ErrorHandler::Startup;
  // A failure the handler reported or noted; cleared before each risky open.
  bool fileErrorFlag = false;
  // Error number of the last failure the handlers saw (for "ERROR NUMBER").
  int lastErrorCode = 0;
  // Received bytes were lost and the message row said so; cleared once the terminal has
  // caught up with the receive queue and nothing was lost for kReceiveLossQuietMs, so that a
  // loss that goes on is told once and a new one is told again.
  bool receiveLossSaid = false;
  std::int64_t lastReceiveLossMs = 0;
};

}  // namespace term
