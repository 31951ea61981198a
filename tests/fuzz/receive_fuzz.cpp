// Fuzz target: random serial bytes through the receive decoder and the receive display, in
// Baudot or ASCII, with capture, ART, compression and the other receive settings toggled by
// the input itself.
//
// Input: byte 0 and byte 1 choose the start settings (bits below); after them every byte is
// a serial byte, except that 0xFE followed by a byte b is a command (b % 12 picks it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boot.h"
#include "common/capture_file.h"
#include "platform/keyboard.h"
#include "term/core/key_actions.h"
#include "term/core/main_loop.h"
#include "term/line/receive_decoder.h"
#include "term/receive/receive_display.h"

namespace {

constexpr std::uint8_t kCommand = 0xFE;

struct Rig {
  testing_support::SimStation s;

  explicit Rig(int columns) : s(columns) {}
  term::Terminal& st() { return s.t; }

  void ToggleCapture(bool compress) {
    s.keys.Type(std::string("CAP.TXT\r") + (compress ? "Y\r" : "N\r"), s.time.MonotonicMs());
    term::ToggleCapture(s.io(), s.t.line, s.t.receive, s.t.selcal);
  }

  void Command(std::uint8_t b) {
    switch (b % 12) {
      case 0: ToggleCapture(b & 0x10); break;
      case 1: term::AltKeyCommand(s.t, platform::scan::kAltA); break;
      case 2: term::ToggleBaudot(s.t); break;
      case 3: term::TogglePrinter(s.t); break;
      case 4: term::ToggleUnshiftOnSpace(s.t); break;
      case 5: term::LettersKey(s.t.receive); break;
      case 6: term::NewLineKey(s.t); break;
      case 7:  // the disk fills up, leaving room for a few bytes
        s.files.SetCapacity(s.files.Used() + (b >> 4));
        break;
      case 8: s.files.SetCapacity(SIZE_MAX); break;
      case 9: st().selcal.selcalOn = !st().selcal.selcalOn; break;
      case 10: term::AltKeyCommand(s.t, platform::scan::kAltN); break;
      case 11: term::OuterPass(s.t); break;
    }
  }

  void Receive(std::uint8_t b) {
    s.t.serial->Receive(b);
    term::ReceiveNextByte(s.t);
  }

  // What must hold after every step.
  void Check() {
    const auto& t = st();
    if (t.receive.rxRow < t.layout.rxTop || t.receive.rxRow > t.layout.rxBottom) std::abort();
    if (t.receive.rxCol < 1 || t.receive.rxCol > t.layout.screenWidth - 1) std::abort();
    if (t.receive.rxHistory.size() > 10) std::abort();
    if (t.capture.captureOn != static_cast<bool>(s.t.channel[term::kCaptureChannel])) std::abort();
  }
};

// Every byte of a capture file is read: nothing written may end the text early.
void CheckReadable(const std::string& file) {
  struct Sink {
    void Char(std::uint8_t) {}
    void Repeat(std::uint8_t, std::size_t) {}
    void Span(const std::uint8_t*, std::size_t) {}
  } sink;
  common::CaptureReader reader;
  if (!reader.Expand(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), sink)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t a = data[0], b = data[1];
  std::string parms = "TIME=UTC\r\nBSEL=CQ\r\nASEL=CQ\r\nESEL=NN\r\nGESL=NN\r\nNKEY=ZZ\r\n";
  if (a & 0x01) parms += "MODE=A\r\n";
  if (a & 0x02) parms += "ART\r\n";
  if (a & 0x04) parms += "UOS\r\n";
  if (a & 0x08) parms += "MARS\r\n";
  if (a & 0x10) parms += "NOBP\r\n";
  if (a & 0x20) parms += "PACK\r\n";
  if (b & 0x40) parms += "RXLN=2\r\n";

  Rig rig(b & 0x08 ? 40 : 80);
  testing_support::BootWithFile(rig.s, parms);
  if (b & 0x01) term::TogglePrinter(rig.s.t);
  if (b & 0x02) {
    rig.st().selcal.selcalOn = true;
    rig.st().selcal.selcalToDisk = true;
    rig.st().selcal.selcalToPrinter = b & 0x10;
    rig.st().selcal.selcalFileName = "SEL.TXT";
  }
  if (b & 0x04) term::AltKeyCommand(rig.s.t, platform::scan::kAltN);
  if (a & 0x40) rig.ToggleCapture(a & 0x80);
  rig.Check();

  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == kCommand && i + 1 < size) {
      rig.Command(data[++i]);
    } else {
      rig.Receive(data[i]);
    }
    rig.Check();
  }
  if (rig.st().capture.captureOn) rig.ToggleCapture(false);
  rig.Check();
  for (const char* name : {"CAP.TXT", "SEL.TXT", "WHILE.OUT"})
    if (rig.s.files.Exists(name)) CheckReadable(rig.s.files.Get(name));
  return 0;
}
