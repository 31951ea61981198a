// A whole simulated station for tests: fake clock, in-memory files, scripted keys, loop-back
// serial ports, and a Terminal on top.
#pragma once

#include <memory>

#include "platform/loop_device.h"
#include "platform/machine.h"
#include "term/core/terminal.h"

namespace testing_support {

struct SimStation {
  platform::SimTime time;
  platform::MemoryFileSystem files;
  platform::ScriptedKeys keys{time};
  platform::Machine machine;
  term::Terminal t{machine};

  explicit SimStation(int columns = 80, std::uint8_t machineId = 0xFF)
      : machine(Config(columns, machineId), time, files, &keys), t(machine) {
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
  // Text of a screen row with trailing blanks removed.
  std::string Row(int r) const {
    std::string s = machine.screen().RowText(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

}  // namespace testing_support
