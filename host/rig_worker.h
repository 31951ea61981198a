// The radio's work off the terminal's loop: one thread owns the Rig and does what the terminal
// asks of the radio (key, unkey, read the dial, set the dial); the loop posts requests and reads
// the latest results without ever waiting on the radio.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/rig.h"
#include "platform/ptt.h"
#include "platform/radio_info.h"

namespace host {

// How the worker paces the radio; tests shorten the waits.
struct RigTiming {
  std::int64_t pollMs = 1000;            // the dial is read this often while all is well
  std::int64_t slowMs = 1000;            // a call running longer is said on the message row
  std::int64_t pttRetryMs = 1000;        // a release the radio refused is tried again after this
  std::int64_t firstReconnectMs = 1000;  // a lost link is opened again after this,
  std::int64_t maxReconnectMs = 8000;    // the wait doubling after each failed try up to this
};

// The dial as the worker last read it: nothing while it is unknown (never read, the last read
// failed, the link is lost).
struct DialReading {
  std::optional<double> hz;
  std::string mode;
};

class RigWorker {
 public:
  // Takes over the opened radio and starts the thread.
  explicit RigWorker(std::unique_ptr<Rig> rig, RigTiming timing = {});
  // Finishes (briefly) when Finish was not called.
  ~RigWorker();
  RigWorker(const RigWorker&) = delete;
  RigWorker& operator=(const RigWorker&) = delete;

  const std::string& Name() const { return name_; }

  // Requests; each returns at once and the thread does the work. The latest of each kind
  // counts: unkeying after keying that has not happened yet just leaves the radio unkeyed.
  void Key();
  void Unkey();
  void SetDial(double hz);

  // The dial as last read.
  DialReading Dial() const;
  // What the operator should be told since the last call: a call that does not answer, the
  // link lost or back, a push-to-talk refused. Each is said once, not at every try.
  std::vector<std::string> TakeNotices();
  // True while a release asked for has not been confirmed by the radio within the slow-call
  // time (or failed): the transmitter may still be keyed.
  bool ReleaseInDoubt() const;
  // Whether the radio confirmed keying (true) or release (false) as asked; nothing while a
  // switch is on its way or its outcome is unknown.
  std::optional<bool> ConfirmedPtt() const;

  // Unkeys and waits at most `ms` for the release to be confirmed, then ends the thread (or
  // leaves it to end by itself when it is stuck in a call to the radio). Returns why the
  // release could not be confirmed, or empty when the radio is known unkeyed.
  std::string Finish(std::int64_t ms);

 private:
  using Clock = std::chrono::steady_clock;
  struct Shared;
  static void Run(std::shared_ptr<Shared> s);

  std::string name_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool finished_ = false;
};

// The radio's push-to-talk behind the common interface, through the worker.
class RigPtt : public platform::Ptt {
 public:
  explicit RigPtt(std::shared_ptr<RigWorker> worker) : worker_(std::move(worker)) {}
  ~RigPtt() override { worker_->Unkey(); }
  // Posts the switch; its failures reach the operator through the worker's notices.
  std::string Key(bool on) override {
    if (on)
      worker_->Key();
    else
      worker_->Unkey();
    return {};
  }
  std::string Name() const override { return worker_->Name(); }
  bool ReleaseInDoubt() const override { return worker_->ReleaseInDoubt(); }

 private:
  std::shared_ptr<RigWorker> worker_;
};

// The radio's dial for the terminal, as the worker last read it.
class RigRadioInfo : public platform::RadioInfo {
 public:
  explicit RigRadioInfo(std::shared_ptr<RigWorker> worker) : worker_(std::move(worker)) {}
  std::optional<double> DialHz() override { return worker_->Dial().hz; }
  std::string Mode() override { return worker_->Dial().mode; }
  std::vector<std::string> TakeNotices() override { return worker_->TakeNotices(); }
  // Posted to the worker; the dial read next shows where it went.
  bool SetDialHz(double hz) override {
    worker_->SetDial(hz);
    return true;
  }

 private:
  std::shared_ptr<RigWorker> worker_;
};

}  // namespace host
