// Push-to-talk on a serial port's line behind the common interface: the system's reason for a
// failure reaches the operator as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/testing.h"
#include "host/tty_device.h"
#include "platform/dos_error.h"

namespace {

using platform::uart::kMcrRts;

// A pseudo-terminal has no modem lines: keying fails, and says why instead of a number.
TEST(PttLine, AFailureIsTheSystemsReason) {
  host::testing::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  host::PttLine line(pty.path(), kMcrRts);
  platform::Ptt& ptt = line;
  EXPECT_EQ(ptt.Name(), pty.path());
  const std::string why = ptt.Key(true);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(why.find_first_of("0123456789"), std::string::npos) << why;
  EXPECT_EQ(ptt.Key(false), why);
}

TEST(PttLine, APortThatCannotOpenIsDeviceUnavailable) {
  try {
    host::PttLine ptt("/nonexistent/ttyPTT", kMcrRts);
    FAIL() << "opened";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
    EXPECT_NE(e.detail().find("/nonexistent/ttyPTT"), std::string::npos);
  }
}

// Two programs keying one transmitter would fight over it: the keying port is taken as the
// terminal's serial port is, and is free again once let go.
TEST(PttLine, APortInUseIsRefusedByNameAndFreeAgainOnceLetGo) {
  host::testing::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  auto first = std::make_unique<host::PttLine>(pty.path(), kMcrRts);
  try {
    host::PttLine second(pty.path(), kMcrRts);
    ADD_FAILURE() << "a second open of a keying port in use worked";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::kDeviceUnavailable);
    EXPECT_EQ(e.detail(), pty.path() + ": in use by another program");
  }
  // Nor can the terminal's serial port be the keying port of another.
  platform::SimTime time;
  host::TtyDevice port(pty.path(), time);
  EXPECT_THROW(port.Open(), platform::DosError);
  first.reset();
  EXPECT_NO_THROW(host::PttLine again(pty.path(), kMcrRts));
}

}  // namespace
