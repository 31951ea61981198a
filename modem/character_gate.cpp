// The character gate: the merged characters go out where the frequency correction and the
// squelch vouch for them, are held or wait while they cannot yet, and are dropped otherwise.
#include <algorithm>
#include <cmath>

#include "modem/demod_layers.h"

namespace modem::layers {
namespace {

// Characters framed while the squelch is shut wait this many frames for it to open, and go
// out then if their weakest bit is this clear (noise just before a signal seldom is).
constexpr double kSquelchWaitFrames = 2.5, kWaitingConfidence = 0.7;
// A step of the frequency correction beyond this part of the baud rate moves the tone filters
// off what they were judging: characters framed across it are dropped. A lone carrier, which
// the correction may take for either tone, would otherwise print a character at every swap.
constexpr double kCorrectionStepBaud = 0.1;
// A character whose tones stayed under the squelch's level waits at most this many characters
// after its end for one above it. A station reaches that level in nearly every character down
// to where little is copied, and comes back within a fade; noise after it ends stays under.
constexpr double kFaintWaitFrames = 6;
// The keying is kept for this many characters back: characters reach the gate within a few.
constexpr double kKeyingFrames = 8;
// A squelch that shuts and opens again within this many characters may have bridged a fade of
// the station it was open for. What was framed in between goes out, however unclear, if the
// sender kept keying through it: each character a whole number of characters after the one
// before, within kInStepBits, and so the first character after the fade. Characters framed
// from noise, and a station that starts after another ends, fall anywhere.
constexpr double kBridgeFrames = 40, kInStepBits = 0.5;
// ... and they fill at least this share of the character periods between the last character
// out and that first one after the fade (a sender keying on is framed in most of them, noise
// falls in step with it only now and then), or are at least kChainChars: that many in a row,
// each in step with the one before, are a sender's keying however long the fade.
constexpr double kFilledShare = 0.5;
constexpr std::size_t kChainChars = 4;
// The sender's character period is measured over a run of characters back to back, each this
// share of the nominal one after the one before (one to two stop bits), once the run is
// kRunPeriods long: from its ends, so that a character framed a little early or late counts for
// little in a long run. A fade's characters are judged in step across many periods, where an
// error of a hundredth of the period would add up to more than the step allows.
constexpr double kShortestPeriod = 0.95, kLongestPeriod = 1.15;
constexpr int kRunPeriods = 4;
// A fade's characters wait this many characters after the last of them, or after the
// squelch's opening if later, for one that confirms the keying went on; characters out of step
// with them wait as long behind them.
constexpr double kConfirmFrames = 4;

}  // namespace

void CharacterGate::Configure(double frameLength, int filterLength, double baud, bool awaitCorrection,
                              bool squelchWaits) {
  frameLength_ = frameLength;
  filterLength_ = filterLength;
  stepHz_ = kCorrectionStepBaud * baud;
  waitLimit_ = static_cast<long long>(kSquelchWaitFrames * frameLength);
  bridgeLimit_ = static_cast<long long>(kBridgeFrames * frameLength);
  period_ = frameLength;
  runFrom_ = -1;
  runPeriods_ = 0;
  squelchWaits_ = squelchWaits;
  estimated_ = !awaitCorrection;
  settling_ = false;
  lastOffsetHz_ = 0;
  decisionCount_ = 0;
  held_.clear();
  waiting_.clear();
  bridging_.clear();
  afterFade_.clear();
  lastOut_ = -1;
  correctionSteps_.clear();
  squelchChanges_.clear();
  squelchOpen_ = false;
  keyedSums_.assign(static_cast<std::size_t>(kKeyingFrames * frameLength) + 1, 0.0);
  keyedAt_ = 0;
  keyedSum_ = 0;
  faint_.clear();
}

void CharacterGate::Correction(double offsetHz, bool estimated, bool settling, std::vector<std::uint8_t>& codes) {
  estimated_ = estimated;
  settling_ = settling;
  if (std::fabs(offsetHz - lastOffsetHz_) > stepHz_) {
    // Steps older than a few characters can no longer touch anything the framers deliver.
    const auto old = std::remove_if(correctionSteps_.begin(), correctionSteps_.end(),
                                    [&](long long at) { return double(decisionCount_ - at) > 4 * frameLength_; });
    correctionSteps_.erase(old, correctionSteps_.end());
    correctionSteps_.push_back(decisionCount_);
  }
  lastOffsetHz_ = offsetHz;
  if (held_.empty() || !estimated) return;
  if (!settling) {
    for (const Pending& p : held_) Squelched(p, codes);
  }
  held_.clear();
}

void CharacterGate::Waits(bool squelchOpen, long long openedAgo, std::vector<std::uint8_t>& codes) {
  // Faint characters wait their while, or a fade's, for one above the level.
  std::erase_if(faint_, [&](const Pending& p) {
    return double(decisionCount_ - p.at) > std::max(kFaintWaitFrames * frameLength_, double(bridgeLimit_));
  });
  if (squelchOpen != squelchOpen_) {
    squelchOpen_ = squelchOpen;
    const auto stale = std::find_if(squelchChanges_.begin(), squelchChanges_.end(), [&](const auto& change) {
      return double(decisionCount_ - change.first) < 6 * frameLength_ + double(bridgeLimit_);
    });
    squelchChanges_.erase(squelchChanges_.begin(), stale);
    long long at = decisionCount_;
    if (squelchOpen_) {
      // An opening dated back stays after the change before it.
      const long long earliest = squelchChanges_.empty() ? 0 : squelchChanges_.back().first + 1;
      at = std::max(decisionCount_ - std::max(openedAgo, 0LL), earliest);
    }
    squelchChanges_.emplace_back(at, squelchOpen_);
  }
  if (!waiting_.empty()) ReleaseWaiting(codes);
  // Nothing came after a fade's characters to show that the sender kept keying.
  if (!bridging_.empty() && ConfirmWaitOver()) {
    EndBridge(codes);
  }
}

void CharacterGate::Offer(const FramedCharacter& c, std::vector<std::uint8_t>& codes) {
  if (settling_ || AcrossCorrectionStep(c)) return;
  const Pending p{c.code, static_cast<long long>(c.start),
                  static_cast<long long>(c.start + frameLength_ + filterLength_), c.confidence, Keyed(c.start)};
  if (!estimated_) {
    held_.push_back(p);
  } else {
    Squelched(p, codes);
  }
}

void CharacterGate::Flush(std::vector<std::uint8_t>& codes) {
  // Too short an input for the correction to judge: what was received stands, if the squelch
  // lets it.
  for (const Pending& p : held_) Squelched(p, codes);
  held_.clear();
  if (!waiting_.empty()) ReleaseWaiting(codes);
  waiting_.clear();
  faint_.clear();
  EndBridge(codes);
}

void CharacterGate::ReleaseWaiting(std::vector<std::uint8_t>& codes) {
  if (!squelchOpen_) {
    // Characters reach the gate up to a few frames after they end; those the squelch can no
    // longer open for in time are dropped.
    std::size_t stale = 0;
    while (stale < waiting_.size() && double(decisionCount_ - waiting_[stale].at) >
                                          double(std::max(waitLimit_, bridgeLimit_)) + 4 * frameLength_) {
      ++stale;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(stale));
    return;
  }
  long long openedAt = 0, shutAt = -1;
  for (const auto& change : squelchChanges_) {
    (change.second ? openedAt : shutAt) = change.first;
  }
  // Shut for no longer than a fade, after being open.
  const bool bridged = shutAt >= 0 && shutAt < openedAt && openedAt - shutAt <= bridgeLimit_;
  for (const Pending& p : waiting_) {
    // One that lies where the squelch, its opening dated back, was open goes out as if it had
    // been open then.
    const bool inside = SquelchOpenThrough(double(p.from), double(p.at));
    if (inside || (openedAt - p.at <= waitLimit_ && p.confidence >= kWaitingConfidence)) {
      Out(p, codes);
    } else if (bridged && afterFade_.empty() && p.at >= shutAt && p.from <= openedAt &&
               InStep(p.from, bridging_.empty() ? lastOut_ : bridging_.back().from)) {
      bridging_.push_back(p);
    }
  }
  waiting_.clear();
}

bool CharacterGate::SquelchOpenAt(double at) const {
  bool open = squelchOpen_;
  // The state after the last change at or before `at`; before the first change kept, the
  // opposite of that change.
  for (auto it = squelchChanges_.rbegin(); it != squelchChanges_.rend(); ++it) {
    open = !it->second;
    if (double(it->first) <= at) return it->second;
  }
  return open;
}

bool CharacterGate::SquelchOpenThrough(double from, double to) const {
  if (!SquelchOpenAt(from)) return false;
  for (const auto& change : squelchChanges_) {
    if (!change.second && double(change.first) > from && double(change.first) <= to) return false;
  }
  return SquelchOpenAt(to);
}

bool CharacterGate::Keyed(double start) const {
  // The decisions whose filters saw the character's samples and nothing before it. A character
  // may come before its last decisions are made (the merge goes by the framers' timing): it is
  // judged by those made.
  const auto from = static_cast<long long>(std::lround(start)) + filterLength_ - 1;
  const long long to = std::min(decisionCount_, static_cast<long long>(start + frameLength_) + filterLength_ - 1);
  // Too old to judge (or framed at the very start): it stands or falls by the squelch alone.
  if (to < from || from - 1 <= decisionCount_ - static_cast<long long>(keyedSums_.size()) || from < 1) return true;
  const auto sum = [&](long long d) { return keyedSums_[static_cast<std::size_t>(d) % keyedSums_.size()]; };
  return sum(to) - sum(from - 1) >= double(to - from + 1);
}

void CharacterGate::Squelched(const Pending& p, std::vector<std::uint8_t>& codes) {
  if (squelchWaits_ && !p.keyed) {
    faint_.push_back(p);
    return;
  }
  // The keying goes on: what was faint before this character was a fade.
  // Those of the last few characters go out; older ones only in step with the sender's
  // keying before them, and this character in step with them: the sender keyed on through a
  // fade.
  // The older ones come first: one pass finds those in step, a second lets out what goes.
  auto recent = [&](const Pending& f) { return double(decisionCount_ - f.at) <= kFaintWaitFrames * frameLength_; };
  std::vector<bool> inStep(faint_.size(), false);
  long long after = lastOut_;
  std::size_t steps = 0, older = 0;
  for (std::size_t i = 0; i < faint_.size(); ++i) {
    if (!InStep(faint_[i].from, after)) continue;
    inStep[i] = true;
    ++steps;
    after = faint_[i].from;
    older += recent(faint_[i]) ? 0 : 1;
  }
  const bool keptKeying = older > 0 && InStep(p.from, after) && Filled(steps, p.from);
  for (std::size_t i = 0; i < faint_.size(); ++i) {
    if (recent(faint_[i]) || (keptKeying && inStep[i])) Pass(faint_[i], codes);
  }
  faint_.clear();
  Pass(p, codes);
}

void CharacterGate::Pass(const Pending& p, std::vector<std::uint8_t>& codes) {
  // A character begun before the squelch opened may be one framed from noise up to the signal's
  // first mark: it waits like those framed while the squelch was shut.
  if (squelchWaits_ && !(SquelchOpenAt(double(p.from)) && SquelchOpenAt(double(p.at)))) {
    waiting_.push_back(p);
    return;
  }
  // What waits came before this character.
  if (!waiting_.empty()) ReleaseWaiting(codes);
  Out(p, codes);
}

void CharacterGate::Out(const Pending& p, std::vector<std::uint8_t>& codes) {
  if (!bridging_.empty()) {
    // A fade's characters go out before this one if it shows the keying went on through them.
    // The first characters as the station comes back up are often framed out of step: they
    // are held while the wait for one in step lasts.
    if (InStep(p.from, bridging_.back().from) && Filled(bridging_.size(), p.from)) {
      for (const Pending& b : bridging_) Went(b, codes);
      EndBridge(codes);
    } else if (!ConfirmWaitOver()) {
      afterFade_.push_back(p);
      return;
    } else {
      EndBridge(codes);
    }
  }
  Went(p, codes);
}

void CharacterGate::EndBridge(std::vector<std::uint8_t>& codes) {
  bridging_.clear();
  for (const Pending& a : afterFade_) Went(a, codes);
  afterFade_.clear();
}

bool CharacterGate::ConfirmWaitOver() const {
  const bool opened = !squelchChanges_.empty() && squelchChanges_.back().second;
  const long long from =
      std::max(bridging_.empty() ? 0 : bridging_.back().at, opened ? squelchChanges_.back().first : 0);
  return double(decisionCount_ - from) > kConfirmFrames * frameLength_;
}

void CharacterGate::Went(const Pending& p, std::vector<std::uint8_t>& codes) {
  codes.push_back(p.code);
  const double since = double(p.from - lastOut_);
  if (lastOut_ >= 0 && since >= kShortestPeriod * frameLength_ && since <= kLongestPeriod * frameLength_) {
    if (runPeriods_ == 0) runFrom_ = lastOut_;
    if (++runPeriods_ >= kRunPeriods) period_ = double(p.from - runFrom_) / runPeriods_;
  } else {
    runPeriods_ = 0;
  }
  lastOut_ = p.from;
}

bool CharacterGate::Filled(std::size_t count, long long until) const {
  if (count >= kChainChars) return true;
  const double periods = std::round(double(until - lastOut_) / period_) - 1;
  return double(count) >= kFilledShare * periods;
}

bool CharacterGate::InStep(long long from, long long after) const {
  if (after < 0) return false;
  const double since = double(from - after);
  const double n = std::round(since / period_);
  return n >= 1 && std::fabs(since - n * period_) <= kInStepBits * filterLength_;
}

bool CharacterGate::AcrossCorrectionStep(const FramedCharacter& c) const {
  for (long long at : correctionSteps_) {
    if (double(at) >= c.start - filterLength_ && double(at) <= c.start + frameLength_ + filterLength_) return true;
  }
  return false;
}

}  // namespace modem::layers
