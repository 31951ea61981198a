// The radio's thread: takes the loop's requests, calls hamlib, keeps the results and what the
// operator should be told.
#include "host/rig_worker.h"

#include <algorithm>

namespace host {

struct RigWorker::Shared {
  Shared(std::unique_ptr<Rig> r, RigTiming t) : rig(std::move(r)), name(rig->Name()), timing(t) {}

  std::mutex mu;
  std::condition_variable cv;
  std::unique_ptr<Rig> rig;  // called by the thread only
  const std::string name;
  const RigTiming timing;

  // Push-to-talk: what the loop wants, and what the radio last confirmed (nothing: unknown).
  bool wantKeyed = false;
  std::optional<bool> confirmed = false;
  bool keyRefused = false;  // keying was refused: not tried again until asked anew
  bool releaseFailed = false;
  Clock::time_point releaseAskedAt{};
  Clock::time_point pttRetryAt{};
  std::string pttFailure;  // the last failure said, until a switch works

  DialReading dial;
  Clock::time_point readAt{};
  std::optional<double> setDial;
  std::string dialFailure;  // the last refused read or tuning said, until one works

  bool lost = false;
  Clock::time_point reconnectAt{};
  std::int64_t reconnectWaitMs = 0;

  std::optional<Clock::time_point> busySince;  // a call to the radio is running
  bool slowSaid = false;
  std::deque<std::string> notices;

  bool stopping = false;
  bool abandoned = false;
  bool done = false;
};

namespace {

using Ms = std::chrono::milliseconds;

}  // namespace

RigWorker::RigWorker(std::unique_ptr<Rig> rig, RigTiming timing)
    : name_(rig->Name()), shared_(std::make_shared<Shared>(std::move(rig), timing)), thread_(Run, shared_) {}

RigWorker::~RigWorker() {
  if (!finished_) Finish(shared_->timing.slowMs);
}

void RigWorker::Key() {
  std::lock_guard lock(shared_->mu);
  shared_->wantKeyed = true;
  shared_->keyRefused = false;
  shared_->cv.notify_all();
}

void RigWorker::Unkey() {
  std::lock_guard lock(shared_->mu);
  if (shared_->wantKeyed || shared_->confirmed != false) {
    if (shared_->wantKeyed) shared_->releaseAskedAt = Clock::now();
    shared_->pttRetryAt = {};
  }
  shared_->wantKeyed = false;
  shared_->cv.notify_all();
}

void RigWorker::SetDial(double hz) {
  std::lock_guard lock(shared_->mu);
  shared_->setDial = hz;
  shared_->cv.notify_all();
}

DialReading RigWorker::Dial() const {
  std::lock_guard lock(shared_->mu);
  return shared_->dial;
}

std::vector<std::string> RigWorker::TakeNotices() {
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  if (s.busySince && !s.lost && !s.slowSaid && Clock::now() - *s.busySince > Ms(s.timing.slowMs)) {
    s.notices.push_back("RADIO " + s.name + " NOT ANSWERING, TRYING AGAIN");
    s.slowSaid = true;
  }
  std::vector<std::string> out(s.notices.begin(), s.notices.end());
  s.notices.clear();
  return out;
}

bool RigWorker::ReleaseInDoubt() const {
  std::lock_guard lock(shared_->mu);
  const Shared& s = *shared_;
  if (s.wantKeyed || s.confirmed == false) return false;
  return s.releaseFailed || s.lost || Clock::now() - s.releaseAskedAt > Ms(s.timing.slowMs);
}

std::optional<bool> RigWorker::ConfirmedPtt() const {
  std::lock_guard lock(shared_->mu);
  if (shared_->confirmed != shared_->wantKeyed) return std::nullopt;
  return shared_->confirmed;
}

std::string RigWorker::Finish(std::int64_t ms) {
  if (finished_) return {};
  finished_ = true;
  Shared& s = *shared_;
  std::unique_lock lock(s.mu);
  const auto now = Clock::now();
  if (s.wantKeyed) s.releaseAskedAt = now;
  s.wantKeyed = false;
  s.stopping = true;
  // One more try at once, whatever the spacing said.
  s.pttRetryAt = now;
  s.reconnectAt = now;
  s.cv.notify_all();
  s.cv.wait_until(lock, now + Ms(ms), [&s] { return s.done; });
  std::string why;
  if (s.confirmed != false) {
    why = !s.pttFailure.empty() ? s.pttFailure
          : s.lost              ? "PTT " + s.name + " NOT RELEASED: the radio is lost"
                                : "PTT " + s.name + " NOT RELEASED: no answer from the radio";
  }
  if (s.done) {
    lock.unlock();
    thread_.join();
    return why;
  }
  // Stuck in a call to the radio: the thread ends by itself once the call returns, and the
  // program does not wait for it.
  s.abandoned = true;
  s.cv.notify_all();
  lock.unlock();
  thread_.detach();
  return why;
}

namespace {

enum class Task { None, Reconnect, Ptt, SetDial, Read };

}  // namespace

void RigWorker::Run(std::shared_ptr<Shared> shared) {
  Shared& s = *shared;
  const RigTiming& t = s.timing;
  auto loseLink = [&s, &t](const RigOutcome& out, Clock::time_point now) {
    if (!s.lost) s.notices.push_back("RADIO " + s.name + " LOST: " + out.error);
    s.lost = true;
    s.dial = {};
    s.reconnectWaitMs = t.firstReconnectMs;
    s.reconnectAt = now + Ms(s.reconnectWaitMs);
  };
  auto sayOnce = [&s](std::string& last, std::string text) {
    if (text != last) s.notices.push_back(text);
    last = std::move(text);
  };

  std::unique_lock lock(s.mu);
  for (;;) {
    if (s.abandoned) break;
    const bool pttSettled = s.confirmed == s.wantKeyed;
    if (s.stopping && pttSettled) break;

    const auto now = Clock::now();
    auto wake = Clock::time_point::max();
    auto due = [&](Clock::time_point at) {
      if (at <= now) return true;
      wake = std::min(wake, at);
      return false;
    };
    Task task = Task::None;
    if (s.lost) {
      if (due(s.reconnectAt)) task = Task::Reconnect;
    } else if (!pttSettled && !(s.wantKeyed && s.keyRefused) && due(s.pttRetryAt)) {
      task = Task::Ptt;
    } else if (s.setDial && !s.stopping) {
      task = Task::SetDial;
    } else if (!s.stopping && due(s.readAt)) {
      task = Task::Read;
    }
    if (task == Task::None) {
      if (wake == Clock::time_point::max())
        s.cv.wait(lock);
      else
        s.cv.wait_until(lock, wake);
      continue;
    }

    const bool want = s.wantKeyed;
    const double hz = s.setDial.value_or(0);
    // While the program ends, the link and the release get one try each: a radio that refused
    // or is gone is not waited for.
    const bool lastTry = s.stopping && (task == Task::Reconnect || task == Task::Ptt);
    if (task == Task::SetDial) s.setDial.reset();
    s.busySince = now;
    s.slowSaid = false;
    lock.unlock();
    RigOutcome out;
    RigReading reading;
    switch (task) {
      case Task::Reconnect: out = s.rig->Reconnect(); break;
      case Task::Ptt: out = s.rig->Ptt(want); break;
      case Task::SetDial: out = s.rig->SetFrequency(hz); break;
      case Task::Read:
        reading = s.rig->ReadDial();
        out = reading.outcome;
        break;
      case Task::None: break;
    }
    lock.lock();
    s.busySince.reset();
    const auto after = Clock::now();

    switch (task) {
      case Task::Reconnect:
        if (out.ok()) {
          s.lost = false;
          s.notices.push_back("RADIO " + s.name + " BACK");
          s.readAt = after;
          // A restarted daemon's radio comes back unkeyed: keyed again when it should be, and a
          // release not yet confirmed is sent again.
          if (s.wantKeyed || s.confirmed != false) s.confirmed.reset();
          s.pttRetryAt = after;
        } else {
          s.reconnectWaitMs = std::min(t.maxReconnectMs, std::max(t.firstReconnectMs, 2 * s.reconnectWaitMs));
          s.reconnectAt = after + Ms(s.reconnectWaitMs);
        }
        break;
      case Task::Ptt:
        if (out.ok()) {
          s.confirmed = want;
          s.releaseFailed = false;
          s.pttFailure.clear();
          break;
        }
        sayOnce(s.pttFailure, "PTT " + s.name + (want ? " NOT KEYED: " : " NOT RELEASED: ") + out.error);
        if (!want) s.releaseFailed = true;
        if (out.linkDown) {
          s.confirmed.reset();
          loseLink(out, after);
        } else if (want) {
          s.keyRefused = true;  // the radio would not key: it is as it was
        }
        s.pttRetryAt = after + Ms(t.pttRetryMs);
        break;
      case Task::SetDial:
        if (out.ok()) {
          s.readAt = after;  // the dial has moved: read it at once
          s.dialFailure.clear();
        } else if (out.linkDown) {
          loseLink(out, after);
        } else {
          sayOnce(s.dialFailure, "RADIO " + s.name + " DIAL NOT SET: " + out.error);
        }
        break;
      case Task::Read:
        s.readAt = after + Ms(t.pollMs);
        if (out.ok()) {
          s.dial = {reading.hz, reading.mode};
          s.dialFailure.clear();
        } else {
          s.dial = {};
          if (out.linkDown)
            loseLink(out, after);
          else
            sayOnce(s.dialFailure, "RADIO " + s.name + " DIAL NOT READ: " + out.error);
        }
        break;
      case Task::None: break;
    }
    if (lastTry && !out.ok()) break;
  }
  lock.unlock();
  // Closed here, on the thread's own time (a thread left behind closes when its call returns),
  // never on the loop's.
  s.rig.reset();
  lock.lock();
  s.done = true;
  s.cv.notify_all();
}

}  // namespace host
