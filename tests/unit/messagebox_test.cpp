// The message box where no display can be opened: it says its caption and
// text on standard error, as one line, and returns at once (the first call
// also says once that there is no display).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/win_user.h"

namespace {

TEST(MessageBoxWithoutADisplay, WritesOneLineToStandardErrorAndReturnsOk) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, L"Unable to load Sensor DLL", L"Error", MB_TOPMOST), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"two\nlines\tand\x1b[31m escapes", L"Caption", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"no caption", nullptr, MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"Gr\u00fc\u00dfe \u2713", L"Error", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Unable to load Sensor DLL\n"
            "kwomp_unit_tests: cannot open a display: WAYLAND_DISPLAY and DISPLAY are not set\n"
            "Caption: two lines and [31m escapes\n"
            "no caption\n"
            "Error: Gr\u00fc\u00dfe \u2713\n");
}

}  // namespace
