// The platform's library loading: which file a name stands for, which
// folders are searched (never a relative one), the loader configuration, and
// LoadLibraryW, GetProcAddressW and FreeLibrary over a real library, the
// sensor library built beside this test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/posix/library.h"
#include "platform/win_base.h"
#include "sensor_fake_sysfs.h"

namespace {

// Tests library loading from its text rules up to real loads. The first tests need no library:
// they check how a requested name becomes a file name, which folders are searched and how loader
// configuration text is read. The later ones call LoadLibraryW, GetProcAddressW and FreeLibrary on
// libraries built with the tests, found relative to the running executable. The last one shows
// that a library in the current directory is not even started.
TEST(LibraryName, DllNamesStandForSharedObjectsAndPathsAreRefused) {
  struct Case {
    const char* requested;
    const char* file;  // null: refused
  };
  // A .dll ending in any case becomes .so, and a bare name gains it. Only the last ending is
  // replaced, so a.b.dll gives a.b.so, and libfoo.so.1 stays whole. Names with nothing before the
  // ending, with either kind of slash or with a line break are refused.
  const Case cases[] = {
      {"HTCSensorSDK.dll", "HTCSensorSDK.so"},
      {"HTCSensorSDK.DLL", "HTCSensorSDK.so"},
      {"HTCSensorSDK.Dll", "HTCSensorSDK.so"},
      {"HTCSensorSDK", "HTCSensorSDK.so"},
      {"libfoo.so.1", "libfoo.so.1"},
      {"a.b.dll", "a.b.so"},
      {"", nullptr},
      {".dll", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"../HTCSensorSDK.dll", nullptr},
      {"/usr/lib/HTCSensorSDK.dll", nullptr},
      {"sub/HTCSensorSDK.dll", nullptr},
      {"..\\HTCSensorSDK.dll", nullptr},
      {"HTC\nSensor.dll", nullptr},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so a name that is accepted without its file being written fails the
    // comparison below.
    std::string file = "untouched";
    EXPECT_EQ(libraryFileName(c.requested, &file), c.file != nullptr) << '"' << c.requested << '"';
    if (c.file) {
      EXPECT_EQ(file, c.file) << '"' << c.requested << '"';
    }
  }
}

TEST(LibrarySearchPath, ProgramFolderFirstThenAbsoluteSystemFoldersOnce) {
  // The empty and relative folders drop out. Trailing slashes go before duplicates are looked for,
  // so /opt/game/bin/ and the second /usr/lib add nothing, and // becomes the root folder.
  const std::vector<std::string> path = librarySearchPath(
      "/opt/game/bin", {"", ".", "relative/lib", "./lib", "/usr/lib/", "/opt/game/bin/", "/lib",
                        "/usr/lib", "//"});
  const std::vector<std::string> expected = {"/opt/game/bin", "/usr/lib", "/lib", "/"};
  EXPECT_EQ(path, expected);
  EXPECT_EQ(librarySearchPath("", {"/lib"}), std::vector<std::string>{"/lib"})
      << "an unknown program folder is left out";
  EXPECT_EQ(librarySearchPath("relative", {}), std::vector<std::string>{});
}

TEST(LibrarySearchPath, LoaderConfigurationListsFoldersAndIncludes) {
  // A relative include is joined to the folder given as second argument, and its wildcard is kept
  // as written. The =libc6 suffix is cut off, and lines that are neither a folder nor an include
  // are skipped.
  const LdConfig config = parseLdConfig(
      "# comment\n"
      "/usr/local/lib\n"
      "  /opt/lib   # trailing comment\n"
      "\n"
      "include ld.so.conf.d/*.conf /etc/other.conf\n"
      "hwcap 0 nosegneg\n"
      "/usr/X11/lib=libc6\n"
      "two words\n",
      "/etc");
  EXPECT_EQ(config.directories,
            (std::vector<std::string>{"/usr/local/lib", "/opt/lib", "/usr/X11/lib"}));
  EXPECT_EQ(config.includes,
            (std::vector<std::string>{"/etc/ld.so.conf.d/*.conf", "/etc/other.conf"}));
  EXPECT_TRUE(parseLdConfig("", "/etc").directories.empty());
}

std::string programFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so one byte is held back for it. On failure the folder is
  // empty.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return std::filesystem::path(path).parent_path().string();
}

TEST(LoadLibrary, FindsTheLibraryInTheProgramsFolderAndResolvesItsEntryPoints) {
  ASSERT_TRUE(std::filesystem::exists(programFolder() + "/HTCSensorSDK.so"))
      << "the sensor library is built beside the test program";
  HMODULE library = LoadLibraryW(L"HTCSensorSDK.dll");
  ASSERT_NE(library, nullptr);
  for (const WCHAR* name : {L"HTCSensorOpen", L"HTCSensorClose", L"HTCSensorGetDataOutput"}) {
    EXPECT_NE(GetProcAddressW(library, name), nullptr);
  }
  EXPECT_EQ(GetProcAddressW(library, L"HTCSensorReset"), nullptr);
  EXPECT_EQ(GetProcAddressW(library, L""), nullptr);
  // This is a small number in the form of a pointer, so it must be recognised before it is read as
  // text.
  EXPECT_EQ(GetProcAddressW(library, MAKEINTRESOURCEW(1)), nullptr) << "no ordinals";
  EXPECT_EQ(GetProcAddressW(library, nullptr), nullptr);
  // Entry points that are not the library's own stay hidden.
  EXPECT_EQ(GetProcAddressW(library, L"malloc"), nullptr);

  // Loads are counted: each FreeLibrary gives one back. (Other tests in
  // this program may hold the library too, so it is not freed to the end.)
  HMODULE again = LoadLibraryW(L"HTCSensorSDK.DLL");
  EXPECT_EQ(again, library) << "one library, counted twice";
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_NE(GetProcAddressW(library, L"HTCSensorOpen"), nullptr) << "still loaded once";
  EXPECT_TRUE(FreeLibrary(library));
}

TEST(LoadLibrary, RefusesPathsUnknownNamesAndModulesItDidNotLoad) {
  // This file exists, so the refusal comes from the name being a path.
  const std::wstring absolute = std::filesystem::path(programFolder() + "/HTCSensorSDK.so").wstring();
  EXPECT_EQ(LoadLibraryW(absolute.c_str()), nullptr) << "names only, never paths";
  EXPECT_EQ(LoadLibraryW(L"../bin/HTCSensorSDK.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(L"NoSuchLibraryAnywhere.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(L""), nullptr);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetProcAddressW(GetModuleHandleW(nullptr), L"HTCSensorOpen"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LoadLibrary, DoesNotLoadALibraryFromTheCurrentDirectory) {
  const std::string recording = programFolder() + "/../sensor-test/recording/HTCSensorSDK.so";
  ASSERT_TRUE(std::filesystem::exists(recording));
  sensortest::Scratch scratch;
  // The copy gets a name of its own, since HTCSensorSDK would be found in the program's folder.
  std::filesystem::copy_file(recording, scratch.file("StrayLibrary.so"));
  const std::string record = scratch.file("record");
  // Set before the load, because a library's constructor runs during it.
  sensortest::ScopedEnv recordTo("KWOMP_SENSOR_RECORD", record.c_str());
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  HMODULE stray = LoadLibraryW(L"StrayLibrary.dll");
  // The current directory belongs to the whole process, so it is restored before any check can
  // fail.
  std::filesystem::current_path(before);
  EXPECT_EQ(stray, nullptr);
  EXPECT_FALSE(std::filesystem::exists(record)) << "its constructor never ran";
}

}  // namespace
