// Where ttyproc's expanded text goes: the screen always, on request the printer and a new file
// written in the capture format (ART form, compressed or not). The text comes in blocks of any
// size; each output gathers its bytes and writes them in large pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/capture_file.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "proc/output_buffer.h"

namespace proc {

// Where the screen text goes: a terminal, or a plain stream (a pipe or a file).
class Screen {
 public:
  virtual ~Screen() = default;
  virtual void Write(std::string_view bytes) = 0;
  // At a terminal a carriage return goes back to column 1, a clear-screen sequence clears it,
  // and characters above 127 are shown as their PC glyphs.
  virtual bool IsTerminal() const = 0;
  // True once the reader of the screen text has gone (a pipe closed early, as by `head` or a
  // pager that was quit): the rest of the text is dropped, the other outputs go on.
  virtual bool Closed() const { return false; }
};

constexpr std::size_t kOutputBufferSize = 256 * 1024;

class TextOutputs {
 public:
  // `printer` and `newFile` may be null: no printing, no saving.
  TextOutputs(Screen& screen, platform::PrinterPort* printer, platform::File* newFile, bool compressing);

  // Blocks of text hold characters 7, 10, 13 and 32..255 (other control codes were dropped).
  // The screen and the files may be fed from two threads, each from one.

  // The text to the screen; `plain` is the same text without its carriage returns, which is
  // what a plain stream shows.
  void Show(const std::uint8_t* t, std::size_t n, const std::uint8_t* plain, std::size_t plainLen);
  // The end of the text on the screen: at a terminal a line left open is ended, so that what
  // comes after the program starts on a line of its own.
  void FinishScreen();

  // True when the text goes to the printer or a new file.
  bool HasFiles() const { return printing_ || saving_; }
  // The text to the printer and the new file.
  void Write(const std::uint8_t* t, std::size_t n);
  // The end of the text: what the compressing writer holds back is written, and the printer
  // and the new file get what has gathered.
  void FinishFiles();

 private:
  void Print(const std::uint8_t* t, std::size_t n);
  void Save(const std::uint8_t* t, std::size_t n);
  void SaveCompressed(const std::uint8_t* t, std::size_t n);

  Screen& screen_;
  bool terminal_;
  bool lineOpen_ = false;  // the screen text so far ends inside a line
  bool printing_, saving_, compressing_;
  OutputBuffer shown_, printed_, saved_;
  common::PendingRun run_;
  int prev_ = 0;  // the code saved last
};

}  // namespace proc
