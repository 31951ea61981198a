// The keyboard queues and the scripted key source for tests.
#include "platform/keyboard.h"

#include "platform/clock.h"

namespace platform {

// Pumps the source first, so a scripted key whose time has just come is returned by this same
// call; typed keys leave in the order they were pushed.
std::optional<KeyPress> Keyboard::Poll() {
  Pump();
  if (typed_.empty()) return std::nullopt;
  KeyPress k = typed_.front();
  typed_.pop_front();
  return k;
}

// Does not pump, so only events already moved in by Poll, KeyWaiting, Discard, DiscardFunctionKeys
// or Machine::Poll are seen.
std::optional<int> Keyboard::PollFunctionKey() {
  if (functionKeys_.empty()) return std::nullopt;
  int n = functionKeys_.front();
  functionKeys_.pop_front();
  return n;
}

void Keyboard::Discard() {
  Pump();
  typed_.clear();
}

// Pumps before clearing, so events already due are dropped now instead of arriving on a later
// poll.
void Keyboard::DiscardFunctionKeys() {
  Pump();
  functionKeys_.clear();
}

void ScriptedKeys::Type(std::string_view text, std::int64_t atMs) {
  // Each byte becomes its own item with the same release time; the uint8_t cast keeps bytes above
  // 127 as codes 128..255.
  for (char c : text) pending_.push_back({atMs, false, KeyPress::Char(static_cast<std::uint8_t>(c)), 0});
}

void ScriptedKeys::Key(KeyPress k, std::int64_t atMs) { pending_.push_back({atMs, false, k, 0}); }

void ScriptedKeys::FunctionKey(int n, std::int64_t atMs) { pending_.push_back({atMs, true, {}, n}); }

void ScriptedKeys::Pump(Keyboard& kb) {
  std::int64_t now = clock_.MonotonicMs();
  // Release stops at the first item not yet due, so items must be scripted in time order:
  // Type("a", 500) then Key(k, 100) holds back both until 500 ms.
  while (!pending_.empty() && pending_.front().atMs <= now) {
    const Item& it = pending_.front();
    if (it.function)
      kb.PushFunctionKey(it.fn);
    else
      kb.PushKey(it.key);
    pending_.pop_front();
  }
}

// This is the front item's time, the earliest only when the script is in time order.
std::optional<std::int64_t> ScriptedKeys::NextTime() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().atMs;
}

}  // namespace platform
