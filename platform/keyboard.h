// The keyboard as DOS delivers it: typed characters, extended keys (code 0 and a scan code),
// and the function keys F1..F10, which never reach the typed stream but arrive as events.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace platform {

// Scan codes of extended keys that the terminal knows by name.
namespace scan {
constexpr int kAltA = 30, kAltS = 31, kAltD = 32, kAltG = 34, kAltL = 38, kAltT = 20, kAltC = 46, kAltN = 49;
constexpr int kAlt1 = 120;  // Alt-1..Alt-9, Alt-0 are 120..129
constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr int kPgUp = 73, kPgDn = 81, kInsert = 82, kDelete = 83;
// Alt-letter scan codes, indexed by letter - 'A'.
constexpr int kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
}  // namespace scan

// One item of the typed stream: a character (code 0..255) or an extended key.
struct KeyPress {
  bool extended = false;
  std::uint8_t code = 0;  // the character, or the scan code of an extended key
  static KeyPress Char(std::uint8_t c) { return {false, c}; }
  static KeyPress Extended(std::uint8_t s) { return {true, s}; }
  bool operator==(const KeyPress&) const = default;
};

// Where key presses come from: the real terminal or a test script. `Pump` moves whatever
// input is available now into the queues and never blocks.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual void Pump(class Keyboard& kb) = 0;
  // A descriptor that becomes readable when input arrives, or -1.
  virtual int PollFd() const { return -1; }
  // True when no input can ever arrive again (a finished test script); blocking reads then
  // end instead of waiting for ever.
  virtual bool Exhausted() const { return false; }
};

class Keyboard {
 public:
  explicit Keyboard(KeySource* source = nullptr) : source_(source) {}
  void SetSource(KeySource* s) { source_ = s; }
  KeySource* source() const { return source_; }

  // Filled by the key source.
  void PushKey(KeyPress k) { typed_.push_back(k); }
  void PushFunctionKey(int n) { functionKeys_.push_back(n); }

  // Non-blocking poll of the typed stream.
  std::optional<KeyPress> Poll();
  // True when a typed key is waiting; it stays for the next Poll.
  bool KeyWaiting() {
    Pump();
    return !typed_.empty();
  }
  // Next pending function-key event (1..10), if any. Does not read the device: events
  // arrive with Poll and Pump, which the main loop runs once per pass.
  std::optional<int> PollFunctionKey();
  // Drops every typed key waiting (function-key events stay).
  void Discard();
  // Drops every function-key event waiting (typed keys stay).
  void DiscardFunctionKeys();
  bool Exhausted() const { return source_ && source_->Exhausted() && typed_.empty(); }

  void Pump() {
    if (source_) source_->Pump(*this);
  }

 private:
  KeySource* source_;
  std::deque<KeyPress> typed_;
  std::deque<int> functionKeys_;
};

// Key presses for tests, each released when the simulated clock reaches its time.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(const class TimeSource& clock) : clock_(clock) {}
  // Typed text: every byte is one character key; \r is Enter.
  void Type(std::string_view text, std::int64_t atMs = 0);
  void Key(KeyPress k, std::int64_t atMs = 0);
  void FunctionKey(int n, std::int64_t atMs = 0);
  void Pump(Keyboard& kb) override;
  bool Exhausted() const override { return pending_.empty(); }
  std::size_t Pending() const { return pending_.size(); }
  // Time of the next scripted key, if any.
  std::optional<std::int64_t> NextTime() const;

 private:
  struct Item {
    std::int64_t atMs;
    bool function;
    KeyPress key;
    int fn;
  };
  const TimeSource& clock_;
  std::deque<Item> pending_;
};

}  // namespace platform
