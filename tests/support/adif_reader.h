// A reader of ADIF 3 files written from the ADIF 3 description, independent of the program's
// writer: data specifiers <NAME:LENGTH[:TYPE]> whose data is exactly LENGTH characters, an
// optional header (any file whose first character is not '<') ended by <EOH>, records ended by
// <EOR>, and the data types of the fields the station log uses checked against their rules.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using AdifFields = std::map<std::string, std::string>;  // names in capitals

struct AdifFile {
  bool hasHeader = false;
  AdifFields header;
  std::vector<AdifFields> records;
};

namespace adif_detail {

inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

[[noreturn]] inline void Fail(const std::string& why) { throw std::runtime_error(why); }

inline bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline int Num(std::string_view s) { return std::stoi(std::string(s)); }

// Date: YYYYMMDD, year 1930 or later, a day the month has.
inline void CheckDate(const std::string& name, std::string_view d) {
  if (d.size() != 8 || !AllDigits(d)) Fail(name + " is not YYYYMMDD: " + std::string(d));
  const int y = Num(d.substr(0, 4)), m = Num(d.substr(4, 2)), day = Num(d.substr(6, 2));
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1930 || m < 1 || m > 12 || day < 1 || day > kDays[m - 1] || (m == 2 && day == 29 && !leap)) {
    Fail(name + " is not a date: " + std::string(d));
  }
}

// Time: HHMMSS or HHMM.
inline void CheckTime(const std::string& name, std::string_view t) {
  if ((t.size() != 6 && t.size() != 4) || !AllDigits(t)) Fail(name + " is not HHMMSS: " + std::string(t));
  if (Num(t.substr(0, 2)) > 23 || Num(t.substr(2, 2)) > 59 || (t.size() == 6 && Num(t.substr(4, 2)) > 59)) {
    Fail(name + " is not a time: " + std::string(t));
  }
}

// Number: an optional minus sign, digits and at most one decimal point.
inline void CheckNumber(const std::string& name, std::string_view n) {
  std::string_view digits = n;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  const auto dots = std::count(digits.begin(), digits.end(), '.');
  std::string bare(digits);
  bare.erase(std::remove(bare.begin(), bare.end(), '.'), bare.end());
  if (dots > 1 || !AllDigits(bare)) Fail(name + " is not a number: " + std::string(n));
}

// String: ASCII characters 32 to 126.
inline void CheckString(const std::string& name, std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) Fail(name + " holds a character outside ASCII 32..126");
  }
}

// Band: lower and upper edge in MHz of the bands of the enumeration used here.
struct BandEdge {
  const char* name;
  double low, high;
};
inline const BandEdge* FindBand(const std::string& name) {
  static const BandEdge kBands[] = {
      {"160M", 1.8, 2.0},   {"80M", 3.5, 4.0},       {"60M", 5.06, 5.45},   {"40M", 7.0, 7.3},     {"30M", 10.1, 10.15},
      {"20M", 14.0, 14.35}, {"17M", 18.068, 18.168}, {"15M", 21.0, 21.45},  {"12M", 24.89, 24.99}, {"10M", 28.0, 29.7},
      {"6M", 50.0, 54.0},   {"2M", 144.0, 148.0},    {"70CM", 420.0, 450.0}};
  for (const BandEdge& b : kBands) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

inline void CheckFields(const AdifFields& f) {
  for (const auto& [name, data] : f) {
    if (name == "QSO_DATE" || name == "QSO_DATE_OFF")
      CheckDate(name, data);
    else if (name == "TIME_ON" || name == "TIME_OFF")
      CheckTime(name, data);
    else if (name == "FREQ")
      CheckNumber(name, data);
    else if (name == "CREATED_TIMESTAMP") {
      if (data.size() != 15 || data[8] != ' ') Fail("CREATED_TIMESTAMP is not 'YYYYMMDD HHMMSS'");
      CheckDate(name, std::string_view(data).substr(0, 8));
      CheckTime(name, std::string_view(data).substr(9));
    } else if (name == "BAND") {
      if (!FindBand(Upper(data))) Fail("BAND is not a band: " + data);
    } else if (name == "MODE") {
      if (Upper(data) != "RTTY") Fail("MODE is not one this log writes: " + data);
    } else
      CheckString(name, data);
  }
  const auto band = f.find("BAND"), freq = f.find("FREQ");
  if (band != f.end() && freq != f.end()) {
    const BandEdge* b = FindBand(Upper(band->second));
    const double mhz = std::stod(freq->second);
    if (mhz < b->low || mhz > b->high) Fail("FREQ " + freq->second + " is outside BAND " + band->second);
  }
}

}  // namespace adif_detail

// Reads a whole ADIF file; throws std::runtime_error saying what breaks the rules.
inline AdifFile ReadAdif(std::string_view text) {
  using namespace adif_detail;
  AdifFile file;
  file.hasHeader = !text.empty() && text[0] != '<';
  AdifFields fields;
  bool inHeader = file.hasHeader;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open);
    if (close == std::string_view::npos) Fail("a '<' without its '>'");
    const std::string specifier(text.substr(open + 1, close - open - 1));
    pos = close + 1;
    const std::string tag = Upper(specifier);
    if (tag == "EOH") {
      if (!inHeader) Fail("<EOH> where no header is");
      file.header = fields;
      fields.clear();
      inHeader = false;
      continue;
    }
    if (tag == "EOR") {
      if (inHeader) Fail("<EOR> inside the header");
      file.records.push_back(fields);
      fields.clear();
      continue;
    }
    const std::size_t colon = specifier.find(':');
    if (colon == std::string::npos || colon == 0) Fail("not a data specifier: <" + specifier + ">");
    const std::string name = Upper(specifier.substr(0, colon));
    if (name.find_first_of(",:<>{}") != std::string::npos) Fail("a field name with a forbidden character: " + name);
    std::string length = specifier.substr(colon + 1);
    const std::size_t typeColon = length.find(':');
    if (typeColon != std::string::npos) length.resize(typeColon);
    if (!AllDigits(length)) Fail("the length of " + name + " is not a number: " + length);
    const std::size_t n = static_cast<std::size_t>(std::stoul(length));
    if (pos + n > text.size()) Fail("the data of " + name + " runs past the end of the file");
    if (fields.count(name)) Fail(name + " twice in one record");
    fields[name] = std::string(text.substr(pos, n));
    pos += n;
  }
  if (inHeader) Fail("a header without <EOH>");
  if (!fields.empty()) Fail("fields after the last <EOR>");
  CheckFields(file.header);
  for (const AdifFields& r : file.records) CheckFields(r);
  return file;
}

}  // namespace testing_support
