// The station log as loggers read it: ADIF 3 records (QSO_DATE, TIME_ON in UTC, CALL, MODE,
// FREQ, BAND, COMMENT), the header a new ADIF file starts with, and the LOG.RTY line read back
// for conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// One contact as the log knows it.
struct Contact {
  std::int64_t utcSeconds = 0;  // when: seconds since 1970-01-01 00:00 UTC
  std::string call;             // as typed; the ADIF record has it in capitals
  std::string comment;
  std::optional<double> dialHz;  // the radio's dial, when it was known
};

// A contact as an ADIF file gives it back, for finding the calls worked before.
struct LoggedContact {
  std::int64_t utcSeconds = 0;
  std::string call;  // in capitals
  std::string band;  // in capitals ("20M"), or empty when the record names none
};

// The ADIF version the files declare.
constexpr std::string_view kAdifVersion = "3.1.4";

// The header of a new ADIF file: a line of text, ADIF_VER, CREATED_TIMESTAMP, PROGRAMID,
// PROGRAMVERSION and <EOH>, each on a line of its own.
std::string AdifHeader(std::string_view programId, std::string_view programVersion, std::int64_t createdUtcSeconds);

// One record ended by <EOR> and a line feed. Empty fields are left out; FREQ (in MHz) and
// BAND only when the dial is known (BAND only inside an amateur band). Characters an ADIF
// string cannot hold (outside 32..126) become '?'.
std::string AdifRecord(const Contact& contact);

// The contacts of an ADIF file (LOG.ADI as this program or a logger wrote it): CALL,
// QSO_DATE and TIME_ON (HHMM or HHMMSS) as UTC, and BAND, or the band FREQ lies in.
// A header (text before the first field) ends at <EOH>; field names are read in any case; a
// record without a call or a valid date and time is left out, and a field whose length runs
// past the end of the text ends the reading.
std::vector<LoggedContact> ReadAdif(std::string_view adif);

// A LOG.RTY line (date MM-DD-YYYY, time HH:MM:SS, call in ten places, comment; the line end
// may be missing or a bare line feed, blanks an editor cut from its end do not matter), its
// time taken to be `zoneSeconds` ahead of UTC. Nothing when the line is not a log record.
std::optional<Contact> ReadLogRecord(std::string_view line, std::int64_t zoneSeconds = 0);

// What a piece of LOG.RTY gave: the ADIF records of the lines it ended, the numbers (from 1) of
// the non-empty lines that are no log record, and of lines too long to be one.
struct AdifPiece {
  std::string records;
  std::vector<int> skipped;
  std::vector<int> tooLong;
};

// LOG.RTY turned into ADIF records as its bytes come, holding one line at most: a line longer
// than kLongestLogLine (a file with no line ends, such as /dev/zero) is named as it passes the
// bound and its bytes are dropped up to its end, so memory stays flat whatever the file.
class LogToAdifConverter {
 public:
  // A record is 34 places and a comment of one screen line; a few hundred bytes at most.
  static constexpr std::size_t kLongestLogLine = 1024;

  explicit LogToAdifConverter(std::int64_t zoneSeconds = 0) : zoneSeconds_(zoneSeconds) {}
  // The next bytes of the log.
  AdifPiece Take(std::string_view bytes);
  // The end of the log: a last line without its line end.
  AdifPiece Finish();

 private:
  void EndLine(AdifPiece& piece);

  std::int64_t zoneSeconds_;
  std::string line_;
  int number_ = 1;  // of the line being read
  bool overLong_ = false;
};

// A whole LOG.RTY as an ADIF file: the header, then one record for each line that is a log
// record. The numbers (from 1) of the other non-empty lines go to `skipped`.
std::string LogToAdif(std::string_view log, std::string_view programId, std::string_view programVersion,
                      std::int64_t createdUtcSeconds, std::vector<int>& skipped, std::int64_t zoneSeconds = 0);

}  // namespace common
