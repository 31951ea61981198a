// A whole simulated station for tests: fake clock, a file system (in memory unless a test
// picks another), scripted keys, loop-back serial ports, and a Terminal on top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/loop_device.h"
#include "platform/machine.h"
#include "term/core/terminal.h"
#include "term/transmit/sender.h"

namespace testing_support {

template <class Files>
struct BasicSimStation {
  platform::SimTime time;
  Files files;
  platform::ScriptedKeys keys{time};
  platform::Machine machine;
  term::Terminal t;

  explicit BasicSimStation(int columns = 80, std::uint8_t machineId = 0xFF)
      : BasicSimStation(Config(columns, machineId)) {}

  // A station whose file system is built from `fileArgs`.
  template <class... FileArgs>
  explicit BasicSimStation(const platform::MachineConfig& config, FileArgs&&... fileArgs)
      : files(std::forward<FileArgs>(fileArgs)...), machine(config, time, files, &keys), t(machine) {
    machine.AttachDevice(1, std::make_unique<platform::LoopDevice>(time));
    machine.AttachDevice(2, std::make_unique<platform::LoopDevice>(time));
  }

  static platform::MachineConfig Config(int columns, std::uint8_t machineId) {
    platform::MachineConfig c;
    c.columns = columns;
    c.bios.machineId = machineId;
    return c;
  }

  platform::TextScreen& screen() { return machine.screen(); }
  platform::LoopDevice& loop(int com = 1) { return static_cast<platform::LoopDevice&>(*machine.com(com).device()); }
  // The terminal's parts as the steps that open files, ask questions or reach the ports take them.
  term::StationIo io() { return t.io(); }
  // The terminal's parts as the transmit steps take them.
  term::Sender sender() { return term::Sender{t}; }
  // Text of a screen row with trailing blanks removed.
  std::string Row(int r) const {
    std::string s = machine.screen().RowText(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // True when a row of the receive window holds exactly `text`.
  bool Shown(const std::string& text) const {
    for (int r = t.layout.rxTop; r <= t.layout.rxBottom; ++r)
      if (Row(r) == text) return true;
    return false;
  }
  // The codes waiting in the transmit ring, oldest first.
  std::string Ring() const {
    std::string codes;
    for (int i = t.ring.readIndex(); i != t.ring.writeIndex(); i = i == term::kTxRingSize ? 0 : i + 1)
      codes.push_back(static_cast<char>(t.ring.code(i)));
    return codes;
  }
};

using SimStation = BasicSimStation<platform::MemoryFileSystem>;

}  // namespace testing_support
