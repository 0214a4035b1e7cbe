// The strings and addresses the session bus thread makes without libdbus
// (which it loads only where there is a bus to talk to), checked against
// libdbus's own.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/src/session/bus.h"

namespace {

// What the bus takes as a string: a string the platform hands on to the bus
// must be one libdbus takes too, or the whole message fails.
TEST(SessionBusStrings, OnlyWhatTheBusTakes) {
  struct Case {
    const char* name;
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "kwomp", true},
      {"Latin-1 letter in UTF-8", "kw\xc3\xb6mp", true},
      {"three bytes", "\xe2\x82\xac", true},
      {"four bytes", "\xf0\x9f\x8e\xae", true},
      {"the last character", "\xf4\x8f\xbf\xbd", true},
      {"Latin-1 byte", "kw\xf6mp", false},
      {"cut off", "\xe2\x82", false},
      {"continuation alone", "\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
      {"noncharacter U+FFFE", "\xef\xbf\xbe", false},
      {"noncharacter U+FDD0", "\xef\xb7\x90", false},
      {"NUL inside", std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sessionbus::busTakesString(c.text), c.taken) << c.name;
    if (sessionbus::busTakesString(c.text)) {
      EXPECT_TRUE(dbus_validate_utf8(c.text.c_str(), nullptr)) << c.name << ": libdbus refuses it";
    }
  }
}

TEST(SessionBusAddress, EscapedAsLibdbusEscapesIt) {
  const char* values[] = {"/run/user/1000/bus", "/tmp/a b", "/tmp/50%", "/tmp/x,y=z;", "/tmp/\xc3\xa9*\\-_.", ""};
  for (const char* value : values) {
    char* escaped = dbus_address_escape_value(value);
    ASSERT_NE(escaped, nullptr);
    EXPECT_EQ(sessionbus::escapeAddressValue(value), escaped) << value;
    dbus_free(escaped);
  }
}

}  // namespace
