// The radio through hamlib. This file alone includes hamlib's headers.
#include "host/rig.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace host {

namespace {

// hamlib reports the cause of a failure (a refused connection, a missing device) only in its
// log; the last error it logged is kept here to go with the code a call returns, and nothing
// reaches the terminal's screen through stderr.
// One per thread: hamlib logs on the thread that makes the call, which then reads it. A worker
// left behind on a hung radio may still log while the program exits, after a shared static
// would have been destroyed.
std::string& LastLogged() {
  thread_local std::string text;
  return text;
}

int KeepLogged(enum rig_debug_level_e /*level*/, rig_ptr_t /*arg*/, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text = line;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) LastLogged() = text;
  return 0;
}

void QuietHamlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    rig_set_debug(RIG_DEBUG_ERR);
    rig_set_debug_callback(KeepLogged, nullptr);
  });
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A whole non-negative number in `text`, or nothing.
std::optional<long> Number(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stol(text);
}

// Splits "NAME:N" where N is all digits; a path with colons of its own (by-path names) keeps
// them.
std::pair<std::string, std::optional<long>> SplitNumberSuffix(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return {text, std::nullopt};
  if (auto n = Number(text.substr(colon + 1))) return {text.substr(0, colon), n};
  return {text, std::nullopt};
}

void SetConf(RigOptions& options, const std::string& token, const std::string& value) {
  auto same = [&](const auto& tv) { return tv.first == token; };
  options.conf.erase(std::remove_if(options.conf.begin(), options.conf.end(), same), options.conf.end());
  options.conf.emplace_back(token, value);
}

}  // namespace

bool ParseRigModelOption(const std::string& text, RigOptions& options, std::string& error) {
  const auto n = Number(text);
  if (!n || *n <= 0) {
    error = "--rig takes a hamlib model number (rigctl --list shows them), not '" + text + "'";
    return false;
  }
  options.model = static_cast<int>(*n);
  return true;
}

bool ParseRigPortOption(const std::string& text, RigOptions& options, std::string& error) {
  auto [path, speed] = SplitNumberSuffix(text);
  if (path.empty() || (speed && *speed <= 0)) {
    error = "--rig-port takes DEVICE or DEVICE:SPEED, not '" + text + "'";
    return false;
  }
  options.port = path;
  options.serialSpeed = speed ? static_cast<int>(*speed) : 0;
  return true;
}

bool ParseRigctldOption(const std::string& text, RigOptions& options, std::string& error) {
  std::string host = text;
  std::optional<long> port;
  const auto colon = text.rfind(':');
  const bool bracketed = !text.empty() && text.front() == '[';
  // An IPv6 address names its port only after brackets: "[::1]:4532".
  const bool oneColon = colon != std::string::npos && text.find(':') == colon;
  if (colon != std::string::npos && (oneColon || (bracketed && colon > 0 && text[colon - 1] == ']'))) {
    host = text.substr(0, colon);
    port = Number(text.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) {
      error = "--rigctld port must be a number from 1 to 65535, not '" + text.substr(colon + 1) + "'";
      return false;
    }
  }
  if (host.empty() || host == "[]") {
    error = "--rigctld takes HOST or HOST:PORT, not '" + text + "'";
    return false;
  }
  // hamlib reads a port after an IPv6 address only when the address is bracketed.
  if (!bracketed && host.find(':') != std::string::npos) host = "[" + host + "]";
  options.model = kRigModelRigctld;
  options.port = host + ":" + std::to_string(port.value_or(kRigctldPort));
  options.serialSpeed = 0;
  return true;
}

bool ParseRigPttOption(const std::string& text, RigOptions& options, std::string& error) {
  const auto colon = text.find(':');
  const std::string kind = Lower(text.substr(0, colon));
  const std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  auto refuse = [&] {
    error = "--rig-ptt takes cat, cm108[:DEVICE[:PIN]], rts[:DEVICE], dtr[:DEVICE] or none, not '" + text + "'";
    return false;
  };
  if (kind == "cat" || kind == "none") {
    if (colon != std::string::npos) return refuse();
    SetConf(options, "ptt_type", kind == "cat" ? "RIG" : "None");
    return true;
  }
  if (kind == "rts" || kind == "dtr") {
    if (colon != std::string::npos && rest.empty()) return refuse();
    SetConf(options, "ptt_type", kind == "rts" ? "RTS" : "DTR");
    // Without a device hamlib keys the line of the CAT port itself.
    if (!rest.empty()) SetConf(options, "ptt_pathname", rest);
    return true;
  }
  if (kind == "cm108") {
    auto [device, pin] = SplitNumberSuffix(rest);
    if (colon != std::string::npos && device.empty()) return refuse();
    SetConf(options, "ptt_type", "CM108");
    SetConf(options, "ptt_pathname", device.empty() ? "/dev/hidraw0" : device);
    if (pin) SetConf(options, "ptt_bitnum", std::to_string(*pin));
    return true;
  }
  return refuse();
}

bool ParseRigConfOption(const std::string& text, RigOptions& options, std::string& error) {
  std::size_t start = 0;
  std::vector<std::pair<std::string, std::string>> pairs;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const auto eq = item.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "--rig-conf takes TOKEN=VALUE[,TOKEN=VALUE...], not '" + item + "'";
      return false;
    }
    pairs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const auto& [token, value] : pairs) SetConf(options, token, value);
  return true;
}

RigOutcome Rig::Outcome(int code) {
  if (code == RIG_OK) {
    LastLogged().clear();
    return {};
  }
  RigOutcome out;
  // hamlib returns its codes negated.
  const int kind = code < 0 ? -code : code;
  out.linkDown = kind == RIG_EIO || kind == RIG_ETIMEOUT || kind == RIG_EPROTO;
  out.error = rigerror2(code);
  while (!out.error.empty() && std::isspace(static_cast<unsigned char>(out.error.back()))) out.error.pop_back();
  if (out.error.empty()) out.error = "hamlib error " + std::to_string(code);
  if (!LastLogged().empty()) out.error += " (" + LastLogged() + ")";
  LastLogged().clear();
  return out;
}

Rig::Rig(const RigOptions& options) {
  QuietHamlib();
  LastLogged().clear();
  name_ = options.model == kRigModelRigctld
              ? "rigctld " + options.port
              : "rig " + std::to_string(options.model) + (options.port.empty() ? "" : " " + options.port);
  rig_ = rig_init(static_cast<rig_model_t>(options.model));
  if (!rig_) throw RigError(name_ + ": hamlib knows no radio model " + std::to_string(options.model));

  auto fail = [this](const std::string& what) {
    rig_cleanup(rig_);
    rig_ = nullptr;
    return RigError(name_ + ": " + what);
  };
  auto set = [&](const std::string& token, const std::string& value) {
    const token_t t = rig_token_lookup(rig_, token.c_str());
    if (t == RIG_CONF_END) throw fail("hamlib has no setting '" + token + "' for this radio");
    if (int err = rig_set_conf(rig_, t, value.c_str()); err != RIG_OK)
      throw fail("hamlib refused " + token + "=" + value + ": " + Outcome(err).error);
  };
  auto given = [&](const char* token) {
    return std::any_of(options.conf.begin(), options.conf.end(), [&](const auto& tv) { return tv.first == token; });
  };

  if (!options.port.empty()) set("rig_pathname", options.port);
  if (options.serialSpeed > 0) set("serial_speed", std::to_string(options.serialSpeed));
  // A model that names no way to key it is keyed by CAT: hamlib's dummy radio, for one.
  if (!given("ptt_type") && rig_->caps->ptt_type == RIG_PTT_NONE) set("ptt_type", "RIG");
  if (options.model == kRigModelRigctld) {
    if (!given("timeout")) set("timeout", kRigctldTimeoutMs);
    if (!given("retry")) set("retry", kRigctldRetries);
  }
  for (const auto& [token, value] : options.conf) set(token, value);

  if (int err = rig_open(rig_); err != RIG_OK) throw fail(Outcome(err).error);
  // Reads are paced by the caller; hamlib's own cache would answer with a dial another program
  // (or the operator's hand) has since moved.
  rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
}

Rig::~Rig() {
  if (!rig_) return;
  if (keyed_) rig_set_ptt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
  rig_close(rig_);
  rig_cleanup(rig_);
}

RigOutcome Rig::Ptt(bool on) {
  RigOutcome out = Outcome(rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF));
  // A switch the link lost may have reached the radio all the same; a refused one did not.
  if (out.ok())
    keyed_ = on;
  else if (out.linkDown && on)
    keyed_ = true;
  return out;
}

RigReading Rig::ReadDial() {
  RigReading r;
  freq_t hz = 0;
  r.outcome = Outcome(rig_get_freq(rig_, RIG_VFO_CURR, &hz));
  if (!r.outcome.ok()) return r;
  rmode_t mode = RIG_MODE_NONE;
  pbwidth_t width = 0;
  r.outcome = Outcome(rig_get_mode(rig_, RIG_VFO_CURR, &mode, &width));
  if (!r.outcome.ok()) return r;
  // An answer that is no frequency is no reading (a daemon sending garbage).
  if (!std::isfinite(hz) || hz <= 0) {
    r.outcome = {"the radio gave no frequency", true};
    return r;
  }
  r.hz = hz;
  r.mode = rig_strrmode(mode);
  return r;
}

RigOutcome Rig::SetFrequency(double hz) { return Outcome(rig_set_freq(rig_, RIG_VFO_CURR, static_cast<freq_t>(hz))); }

RigOutcome Rig::SetMode(const std::string& mode) {
  const rmode_t m = rig_parse_mode(mode.c_str());
  if (m == RIG_MODE_NONE) return {"hamlib knows no mode '" + mode + "'", false};
  return Outcome(rig_set_mode(rig_, RIG_VFO_CURR, m, RIG_PASSBAND_NOCHANGE));
}

RigOutcome Rig::Reconnect() {
  rig_close(rig_);
  RigOutcome out = Outcome(rig_open(rig_));
  if (out.ok()) rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
  // A radio opened afresh (a restarted daemon) is taken as it is; the caller keys it again if
  // it should be.
  return out;
}

}  // namespace host
