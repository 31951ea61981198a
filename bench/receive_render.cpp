// Receive path with real rendering: boots a station on the curses screen with the flood on
// COM1, runs the main loop until a number of line characters are decoded, then reports the
// rate, the receive-queue overflows and the time spent drawing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "flood_station.h"
#include "host/curses_terminal.h"
#include "host/host_time.h"
#include "platform/clock.h"
#include "term/core/main_loop.h"

namespace {

// Any flag other than these four, a --mode value other than baudot or ascii, or a last flag with
// no value after it prints this text to stderr and exits with status 2.
constexpr const char* kUsage =
    "Usage: receive_render [--rate CHARS_PER_S] [--chars N] [--mode baudot|ascii] [--report FILE]\n"
    "  --rate    flood pace in line characters per second; 0 = as fast as the queue takes\n"
    "            them (default 11520, a 115200-baud line)\n"
    "  --chars   line characters to decode (default 200000)\n"
    "  --mode    line code (default baudot)\n"
    "  --report  also write the result lines to FILE\n";

// The default rate is 115200 divided by 10 line characters per second. A rate of 0 leaves the
// flood unpaced.
struct Options {
  double rate = 11520;
  std::uint64_t chars = 200000;
  bench::LineCode code = bench::LineCode::Baudot;
  std::string report;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every flag takes a value, so the next argument is looked at before the flag itself is
    // checked.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) {
      std::fputs(kUsage, stderr);
      std::exit(2);
    }
    // The numbers are read with no check of where parsing stopped. Text that is not a number gives
    // 0, so "--rate x" runs unpaced and "--chars x" decodes nothing.
    if (a == "--rate")
      o.rate = std::strtod(v, nullptr);
    else if (a == "--chars")
      o.chars = std::strtoull(v, nullptr, 10);
    else if (a == "--mode" && std::strcmp(v, "baudot") == 0)
      o.code = bench::LineCode::Baudot;
    else if (a == "--mode" && std::strcmp(v, "ascii") == 0)
      o.code = bench::LineCode::Ascii;
    else if (a == "--report")
      o.report = v;
    else {
      std::fputs(kUsage, stderr);
      std::exit(2);
    }
    // Skips the value that was just consumed.
    ++i;
  }
  return o;
}

// Passes every screen update on to curses, counting them and the time they take.
class TimedRenderer : public platform::Renderer {
 public:
  explicit TimedRenderer(platform::Renderer& inner) : inner_(inner) {}
  // Times only the inner Present call, so the totals hold the cost of curses drawing and not of
  // building the screen.
  void Present(const platform::TextScreen& screen) override {
    const auto t0 = std::chrono::steady_clock::now();
    inner_.Present(screen);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += took;
    longest = std::max(longest, took);
    ++presents;
  }
  void Beep() override { inner_.Beep(); }

  std::uint64_t presents = 0;
  double seconds = 0;
  double longest = 0;

 private:
  platform::Renderer& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // The 64 KiB text is encoded into line bytes once. textCount later turns a count of decoded line
  // characters, shifts included, into the count of text characters among them.
  const std::string stream = bench::LineBytes(bench::TrafficText(64 * 1024), o.code);
  const bench::TextCount textCount(stream, o.code);

  host::HostTime time;
  std::string result;
  std::string failure;
  try {
    host::CursesTerminal curses;
    // Below 80x25 the screen is closed before the message is printed, so the message lands on the
    // normal terminal.
    if (curses.Rows() < 25 || curses.Columns() < 80) {
      curses.End();
      std::fprintf(stderr, "receive_render: needs a terminal of at least 80x25\n");
      return 2;
    }
    bench::FloodStation s(time, &curses, o.code, stream, o.rate);
    // The timing wrapper is installed before Boot, so boot drawing goes through it too. The
    // counters are then zeroed below, so only the timed run is reported.
    TimedRenderer renderer(curses);
    s.machine.screen().SetRenderer(&renderer);
    s.Boot();
    renderer.presents = 0;
    renderer.seconds = 0;
    renderer.longest = 0;

    // CPU and wall clocks both start just before the flood starts, so the core-percentage figure
    // compares like spans.
    const double cpu0 = host::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    s.flood->Start();
    std::uint64_t passes = 0;
    double longestPass = 0, longestPassAt = 0;
    // Stops once at least o.chars line characters are decoded, or early when OuterPass returns
    // false. In the early case the report shows the smaller count actually decoded.
    while (s.BytesDecoded() < o.chars) {
      const auto p0 = std::chrono::steady_clock::now();
      if (!term::OuterPass(s.t)) break;
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
      // Keeps the slowest pass and its offset from the start of the run. For example, a 40 ms pass
      // starting 3.2 s in is reported as "longest 40.0 ms (at 3.20 s)".
      if (took > longestPass) {
        longestPass = took;
        longestPassAt = std::chrono::duration<double>(p0 - t0).count();
      }
      ++passes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = host::ProcessCpuSeconds() - cpu0;
    const std::uint64_t decoded = s.BytesDecoded();

    // The renderer is detached before curses ends, because TimedRenderer holds a reference to the
    // curses terminal.
    s.t.CloseAllChannels();
    s.machine.screen().SetRenderer(nullptr);
    curses.End();

    // The report is formatted only after curses has ended and is printed after the try block, so
    // it appears on the restored terminal. snprintf cuts anything beyond 1023 characters.
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "mode: %s, flood: %s\n"
                  "characters: %llu (text characters %llu)\n"
                  "seconds: %.3f\n"
                  "characters per second: %.1f\n"
                  "receive-queue overflows: %zu (peak queue depth %zu of 4096)\n"
                  "screen updates: %llu, %.3f s drawing (%.1f%% of the run), longest %.1f ms\n"
                  "outer passes: %llu, longest %.1f ms (at %.2f s); cpu: %.2f s (%.0f%% of one core)\n",
                  o.code == bench::LineCode::Baudot ? "baudot" : "ascii",
                  o.rate > 0 ? (std::to_string(static_cast<long long>(o.rate)) + " chars/s").c_str()
                             : "unpaced (queue kept full)",
                  static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(textCount.In(decoded)),
                  seconds, seconds > 0 ? static_cast<double>(decoded) / seconds : 0.0, s.Overflows(),
                  s.flood->PeakQueue(), static_cast<unsigned long long>(renderer.presents), renderer.seconds,
                  seconds > 0 ? 100.0 * renderer.seconds / seconds : 0.0, renderer.longest * 1e3,
                  static_cast<unsigned long long>(passes), longestPass * 1e3, longestPassAt, cpu,
                  seconds > 0 ? 100.0 * cpu / seconds : 0.0);
    result = buf;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    // Anything thrown that is not a std::exception is reported with this fixed text.
    failure = "the terminal ended the run";
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "receive_render: %s\n", failure.c_str());
    return 1;
  }
  std::fputs(result.c_str(), stdout);
  if (!o.report.empty()) {
    // A report file that cannot be opened is passed over without a message; the result still goes
    // to stdout and the exit status stays 0.
    if (std::FILE* f = std::fopen(o.report.c_str(), "w")) {
      std::fputs(result.c_str(), f);
      std::fclose(f);
    }
  }
  return 0;
}
