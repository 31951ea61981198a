// Throughput of the whole receive path (queue, decoder, display, receive-window scrolling)
// on the simulated machine, in Baudot and ASCII, with the line flooded or paced at 115200/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "flood_station.h"
#include "platform/clock.h"
#include "term/core/main_loop.h"

namespace {

using bench::FloodStation;
using bench::LineCode;

constexpr std::size_t kTextBytes = 64 * 1024;
constexpr double kPacedRate = 115200;  // line characters per second

enum class Feed {
  FullQueue,     // the queue is kept topped up: the loop's own capacity, in wall time
  PacedSimTime,  // 115200/s by the simulated clock, which moves only in the loop's waits
  PacedRealTime  // 115200/s by the host clock while the loop works; its waits are skipped
};

const std::string& Stream(LineCode code) {
  static const std::string text = bench::TrafficText(kTextBytes);
  static const std::string baudot = bench::LineBytes(text, LineCode::Baudot);
  return code == LineCode::Ascii ? text : baudot;
}

// Items are line characters taken off the queue and decoded, shift codes included;
// text_chars/s counts only what the decoder hands on (no shifts). One iteration is one outer
// pass (at most 20 characters).
void BM_Receive(benchmark::State& state, LineCode code, Feed feed) {
  const std::string& stream = Stream(code);
  const bench::TextCount textCount(stream, code);
  platform::SimTime simTime;
  bench::SkipWaitTime skipTime;
  platform::TimeSource& time = feed == Feed::PacedRealTime ? static_cast<platform::TimeSource&>(skipTime)
                                                           : static_cast<platform::TimeSource&>(simTime);
  FloodStation s(time, nullptr, code, stream, feed == Feed::FullQueue ? 0 : kPacedRate);
  s.Boot();

  s.flood->Start();
  const std::int64_t clockStart = time.MonotonicMs();
  const auto wallStart = std::chrono::steady_clock::now();
  // Paced by the host clock, a pass that stalls (the host runs something else) lets the
  // queue fill at the line rate; the longest pass shows whether an overflow came from that.
  double longestPass = 0;
  for (auto _ : state) {
    const auto passStart = feed == Feed::PacedRealTime ? std::chrono::steady_clock::now() : wallStart;
    if (!term::OuterPass(s.t)) {
      state.SkipWithError("the loop was left by a reset");
      break;
    }
    if (feed == Feed::PacedRealTime)
      longestPass =
          std::max(longestPass, std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart).count());
  }
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double clockSeconds = static_cast<double>(time.MonotonicMs() - clockStart) / 1000.0;

  const std::uint64_t bytes = s.BytesDecoded();
  // Received text must have reached the receive window, or the figures measure nothing.
  bool shown = false;
  for (int r = s.t.layout.rxTop; r <= s.t.layout.rxBottom; ++r)
    shown |= s.machine.screen().RowText(r).find_first_not_of(' ') != std::string::npos;
  if (bytes > 2000 && !shown) state.SkipWithError("no received text in the receive window");

  state.SetItemsProcessed(static_cast<std::int64_t>(bytes));
  state.counters["text_chars/s"] =
      benchmark::Counter(static_cast<double>(textCount.In(bytes)), benchmark::Counter::kIsRate);
  state.counters["overflows"] = static_cast<double>(s.Overflows());
  state.counters["peak_queue"] = static_cast<double>(s.flood->PeakQueue());
  if (feed != Feed::FullQueue) {
    // Seconds of the terminal's clock per wall second: above 1, the loop has time to spare
    // at this line rate.
    state.counters["clock_s/wall_s"] = wallSeconds > 0 ? clockSeconds / wallSeconds : 0;
  }
  if (feed == Feed::PacedRealTime) state.counters["longest_pass_ms"] = longestPass * 1e3;
}

BENCHMARK_CAPTURE(BM_Receive, baudot_full_queue, LineCode::Baudot, Feed::FullQueue)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Receive, ascii_full_queue, LineCode::Ascii, Feed::FullQueue)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Receive, baudot_115200_simtime, LineCode::Baudot, Feed::PacedSimTime)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Receive, ascii_115200_simtime, LineCode::Ascii, Feed::PacedSimTime)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Receive, baudot_115200_realtime, LineCode::Baudot, Feed::PacedRealTime)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Receive, ascii_115200_realtime, LineCode::Ascii, Feed::PacedRealTime)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
