// ErrorState: which error handler is in force and what the last failure left.
#pragma once

namespace term {

// Which error handler is in force.
enum class ErrorHandler { Startup, Main, SilentPrinter };

struct ErrorState {
  ErrorHandler errorHandler = ErrorHandler::Startup;
  // A failure the handler reported or noted; cleared before each risky open.
  bool fileErrorFlag = false;
  // Error number of the last failure the handlers saw (for "ERROR NUMBER").
  int lastErrorCode = 0;
};

}  // namespace term
