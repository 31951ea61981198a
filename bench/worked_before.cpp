// WORKED BEFORE on a big station log: LOG.ADI and LOG.RTY of N contacts each (default 20,000)
// in a folder on disk, the first look-up (which reads and indexes both files) and later ones
// timed, beside grep finding one call in the same LOG.ADI once.
//   worked_before [CONTACTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/adif.h"
#include "host/host_files.h"
#include "host/testing.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "term/config/station_log.h"
#include "term/core/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start` as a fraction, by the same steady clock used to take `start`.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Call number i: a different call for each i, of the usual forms (K1ABC, DL1XYZ, 9A1A...).
std::string CallOf(int i) {
  // The call is built from three parts: prefix from i % 10, one digit from the tens of i, and
  // three letters from i / 100 in base 26. Calls are therefore distinct for i below 100 * 26^3.
  // For example, i = 123 gives "N" + "2" + "BAA".
  static const char* const kPrefixes[] = {"K", "W", "N", "DL", "G", "9A", "VK", "JA", "3DA", "VP2V/K"};
  std::string call = kPrefixes[i % 10];
  call += static_cast<char>('0' + i / 10 % 10);
  for (int n = i / 100, k = 0; k < 3; ++k, n /= 26) call += static_cast<char>('A' + n % 26);
  return call;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-numeric argument, which writes empty logs.
  const int contacts = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string dir = host::testing::MakeTempFolder("worked");
  {
    // The writers sit in their own block so both files are flushed and closed before the file
    // system opens the folder.
    std::ofstream adi(dir + "/LOG.ADI"), rty(dir + "/LOG.RTY");
    adi << common::AdifHeader("ttyterm", "bench", 1765000000);
    for (int i = 0; i < contacts; ++i) {
      // Contacts are 600 seconds apart. The dial steps through 500 hertz values above 14085000, so
      // each record carries FREQ and BAND.
      const std::int64_t when = 1700000000 + static_cast<std::int64_t>(i) * 600;
      adi << common::AdifRecord(common::Contact{when, CallOf(i), "599 TNX QSO", 14085000.0 + i % 500});
      // LOG.RTY holds calls contacts..2*contacts-1, so it never repeats a call of LOG.ADI, and a
      // look-up can only succeed by reading both files.
      rty << term::FormatLogRecord("12-13-2026", "14:22:00", CallOf(contacts + i), "599 TNX QSO");
    }
  }
  std::string error;
  auto files = host::HostFileSystem::InFolder(dir, error);
  if (!files) {
    std::fprintf(stderr, "worked_before: %s\n", error.c_str());
    return 1;
  }
  platform::SimTime time;
  platform::MachineConfig config;
  platform::Machine machine(config, time, *files, nullptr);
  term::Terminal t(machine);

  const auto first = Clock::now();
  // The middle call of LOG.ADI. This first call pays for reading and indexing both logs.
  const bool found = term::FindWorked(t.io(), t.worked, CallOf(contacts / 2)).has_value();
  const double firstMs = MsSince(first);
  constexpr int kLookups = 100000;
  int hits = 0;
  const auto later = Clock::now();
  // Cycles through every call of both logs. A miss counts 0, so `hits` shows how many look-ups
  // found their call.
  for (int i = 0; i < kLookups; ++i) hits += term::FindWorked(t.io(), t.worked, CallOf(i % (2 * contacts))) ? 1 : 0;
  // Milliseconds per look-up times 1000, which is microseconds; it is printed divided by 1000
  // again, in ms.
  const double laterUs = MsSince(later) * 1000 / kLookups;

  // Matches the field exactly as AdifRecord writes it, "<CALL:n>CALL" followed by a blank. The
  // blank keeps a longer call that begins with the same letters from matching.
  const std::string grep = "grep -c -F '<CALL:" + std::to_string(CallOf(contacts / 2).size()) + ">" +
                           CallOf(contacts / 2) + " ' " + dir + "/LOG.ADI > /dev/null";
  const auto peer = Clock::now();
  const int grepStatus = std::system(grep.c_str());
  const double grepMs = MsSince(peer);

  std::printf("contacts in LOG.ADI and LOG.RTY each: %d (%.1f MB in all)\n", contacts,
              (std::filesystem::file_size(dir + "/LOG.ADI") + std::filesystem::file_size(dir + "/LOG.RTY")) / 1e6);
  std::printf("%-44s %10s\n", "", "ms");
  std::printf("%-44s %10.1f\n", "ttyterm: first look-up (reads both logs)", firstMs);
  std::printf("%-44s %10.4f\n", "ttyterm: each later look-up", laterUs / 1000);
  std::printf("%-44s %10.1f\n", "grep -c -F of one call in LOG.ADI (peer)", grepMs);
  std::printf("calls indexed: %zu, found: %s, later hits: %d of %d\n", t.worked.calls.size(), found ? "yes" : "no",
              hits, kLookups);
  std::filesystem::remove_all(dir);
  // Succeeds only when the first look-up found the call and grep found a match, which is exit
  // status 0 for grep -c.
  return found && grepStatus == 0 ? 0 : 1;
}
