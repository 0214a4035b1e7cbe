// The installed game: `cmake --install` of this build into a temporary
// prefix and the Debian package made by CPack. The installed files and
// links, the desktop entry (desktop-file-validate, its Exec quoting, the
// command it starts), the AppStream metadata (appstreamcli), the icon
// theme's pictures and drawing, the package's file list, icon sizes,
// fields and lintian report, the catalog built from it, and the installed
// or unpacked game itself on a private Xvfb: it finds its sensor library
// in its own folder, draws, starts on Right and ends with status 0 on
// Enter.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const WindowQuery errorBox{"MessageBox", "Error", true};
const std::string gameTitle = "KwompGLES";

// ---------------------------------------------------------------------------
// Running tools

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Installs this build under prefix, as a user would from source.
void installInto(const std::string& prefix) {
  const RunResult installed = runProgram(KWOMP_CMAKE, {"--install", KWOMP_BUILD_DIR, "--prefix", prefix});
  ASSERT_TRUE(installed.status.exitedWith(0))
      << installed.status << "\n" << installed.output << installed.errors;
}

// ---------------------------------------------------------------------------
// What an installation holds, relative to its prefix: the Debian package
// holds the same under usr/.

enum class Kind { File, Executable, Link };

struct Installed {
  const char* path;
  Kind kind;
  const char* linkTarget;
};

const Installed installedFiles[] = {
    {"games/kwomp", Kind::Link, "../libexec/kwomp/kwomp"},
    {"libexec/kwomp/kwomp", Kind::Executable, nullptr},
    {"libexec/kwomp/HTCSensorSDK.so", Kind::File, nullptr},
    {"libexec/kwomp/kwomp-wayland.so", Kind::File, nullptr},
    {"share/applications/" KWOMP_APP_ID ".desktop", Kind::File, nullptr},
    {"share/metainfo/" KWOMP_APP_ID ".metainfo.xml", Kind::File, nullptr},
    {"share/icons/hicolor/16x16/apps/kwomp.png", Kind::File, nullptr},
    {"share/icons/hicolor/32x32/apps/kwomp.png", Kind::File, nullptr},
    {"share/icons/hicolor/48x48/apps/kwomp.png", Kind::File, nullptr},
    {"share/icons/hicolor/64x64/apps/kwomp.png", Kind::File, nullptr},
    {"share/icons/hicolor/128x128/apps/kwomp.png", Kind::File, nullptr},
    {"share/icons/hicolor/256x256/apps/kwomp.png", Kind::File, nullptr},
    {"share/icons/hicolor/scalable/apps/kwomp.svg", Kind::File, nullptr},
    {"share/man/man6/kwomp.6.gz", Kind::File, nullptr},
    {"share/doc/kwomp/README.md", Kind::File, nullptr},
    {"share/doc/kwomp/LICENSE", Kind::File, nullptr},
    {"share/doc/kwomp/copyright", Kind::File, nullptr},
    {"share/doc/kwomp/changelog.gz", Kind::File, nullptr},
};

const int iconSides[] = {16, 32, 48};
// The larger sizes that the desktop and software centres draw, drawn from
// the same design (res/gen), and the drawing that scales.
const int drawnIconSides[] = {64, 128, 256};
const std::string scalableIcon = "share/icons/hicolor/scalable/apps/kwomp.svg";

// The desktop entry and the AppStream metadata are named by the game's id.
const std::string desktopEntryPath = std::string("share/applications/") + KWOMP_APP_ID + ".desktop";
const std::string metainfoPath = std::string("share/metainfo/") + KWOMP_APP_ID + ".metainfo.xml";

// ---------------------------------------------------------------------------
// The desktop entry

// The value of key in the entry's [Desktop Entry] group, as written.
std::optional<std::string> entryValue(const std::string& entry, const std::string& key) {
  bool inGroup = false;
  for (const std::string& line : lines(entry)) {
    if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
    if (inGroup && startsWith(line, key + "=")) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// A value of type string with its escapes (\s \n \t \r \\) undone.
std::string unescapeString(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The program of an Exec value that holds one argument and no field codes,
// read as a launcher reads it; nullopt when it is not that.
std::optional<std::string> execProgram(const std::string& value) {
  const std::string line = unescapeString(value);
  std::string argument;
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char next = line[i + 1];
        if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
        ++i;
      }
      argument += line[i];
    }
    if (i != line.size() - 1) return std::nullopt;  // unclosed, or more after the quote
  } else {
    if (line.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos) return std::nullopt;
    argument = line;
  }
  std::string program;
  for (std::size_t k = 0; k < argument.size(); ++k) {
    if (argument[k] != '%') {
      program += argument[k];
    } else if (k + 1 < argument.size() && argument[k + 1] == '%') {
      program += '%';
      ++k;
    } else {
      return std::nullopt;  // a field code
    }
  }
  return program;
}

// ---------------------------------------------------------------------------
// AppStream metadata

// The texts of the elements `tag` (with any attributes) in order.
std::vector<std::string> elementTexts(const std::string& xml, const std::string& tag) {
  std::vector<std::string> texts;
  const std::regex element("<" + tag + "(\\s[^>]*)?>([^<]*)</" + tag + ">");
  for (auto m = std::sregex_iterator(xml.begin(), xml.end(), element); m != std::sregex_iterator(); ++m)
    texts.push_back((*m)[2].str());
  return texts;
}

// One entry of packaging/changelog: its version, the date of its sign-off
// line (" -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000") as YYYY-MM-DD,
// and its items, each joined into one line.
struct ChangelogEntry {
  std::string version;
  std::string date;
  std::vector<std::string> items;
  bool operator==(const ChangelogEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ChangelogEntry& e) {
  out << e.version << " of " << e.date << ":";
  for (const std::string& item : e.items) out << "\n  * " << item;
  return out;
}

std::vector<ChangelogEntry> changelogEntries(const std::string& changelog) {
  std::vector<ChangelogEntry> entries;
  const std::regex title("kwomp \\(([^)]+)\\) .*");
  std::smatch m;
  for (const std::string& line : lines(changelog)) {
    if (std::regex_match(line, m, title)) {
      entries.push_back({m[1].str(), "", {}});
    } else if (entries.empty()) {
      continue;
    } else if (startsWith(line, "  * ")) {
      entries.back().items.push_back(line.substr(4));
    } else if (startsWith(line, "    ") && !entries.back().items.empty()) {
      entries.back().items.back() += " " + line.substr(4);
    } else if (startsWith(line, " -- ")) {
      std::tm when{};
      std::istringstream date(line.substr(line.find(">  ") + 3));
      date >> std::get_time(&when, "%a, %d %b %Y");
      char text[16] = "";
      if (!date.fail()) std::strftime(text, sizeof text, "%Y-%m-%d", &when);
      entries.back().date = text;
    }
  }
  return entries;
}

// The releases of AppStream metadata, read as entries: each <release>'s
// version and date, and the texts of its notes' <li> elements.
std::vector<ChangelogEntry> metainfoReleases(const std::string& xml) {
  std::vector<ChangelogEntry> releases;
  const std::regex release("<release version=\"([^\"]*)\" date=\"([^\"]*)\">([\\s\\S]*?)</release>");
  for (auto m = std::sregex_iterator(xml.begin(), xml.end(), release); m != std::sregex_iterator(); ++m) {
    ChangelogEntry entry{(*m)[1].str(), (*m)[2].str(), {}};
    const std::string notes = (*m)[3].str();
    for (std::string item : elementTexts(notes, "li")) {
      item = std::regex_replace(item, std::regex("&lt;"), "<");
      item = std::regex_replace(item, std::regex("&gt;"), ">");
      item = std::regex_replace(item, std::regex("&amp;"), "&");
      entry.items.push_back(item);
    }
    releases.push_back(entry);
  }
  return releases;
}

const std::string sourceChangelog = std::string(KWOMP_SOURCE_DIR) + "/packaging/changelog";

// ---------------------------------------------------------------------------
// Pictures

// The images of a window's _NET_WM_ICON by width, as RGBA.
std::map<long, RgbaImage> windowIcons(Display* dpy, Window window) {
  std::map<long, RgbaImage> icons;
  const std::vector<long> data = cardinalProperty(dpy, window, "_NET_WM_ICON");
  std::size_t i = 0;
  while (i + 2 <= data.size()) {
    const long w = data[i], h = data[i + 1];
    if (w <= 0 || h <= 0 || static_cast<std::size_t>(w * h) > data.size() - i - 2) break;
    RgbaImage image{static_cast<int>(w), static_cast<int>(h), {}};
    for (long k = 0; k < w * h; ++k) {
      const auto argb = static_cast<std::uint32_t>(data[i + 2 + static_cast<std::size_t>(k)]);
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                           static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)});
    }
    icons[w] = std::move(image);
    i += 2 + static_cast<std::size_t>(w * h);
  }
  return icons;
}

std::string themePicture(int side) {
  return "share/icons/hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/kwomp.png";
}

// How far picture, shrunk to the other's size by averaging whole blocks of
// pixels, lies from other: the mean and the largest difference of their
// premultiplied channels and alpha, out of 255.
struct Difference {
  double mean = 0;
  double largest = 0;
};
Difference shrunkDifference(const RgbaImage& picture, const RgbaImage& other) {
  const int block = picture.width / other.width;
  Difference d;
  for (int y = 0; y < other.height; ++y)
    for (int x = 0; x < other.width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int by = 0; by < block; ++by)
        for (int bx = 0; bx < block; ++bx) {
          const std::uint8_t* p =
              &picture.pixels[(static_cast<std::size_t>(y * block + by) * picture.width + x * block + bx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3] / 255.0;
          sum[3] += p[3];
        }
      const std::uint8_t* q = &other.pixels[(static_cast<std::size_t>(y) * other.width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const double mine = sum[c] / (block * block);
        const double theirs = c < 3 ? q[c] * q[3] / 255.0 : q[3];
        d.mean += std::abs(mine - theirs);
        d.largest = std::max(d.largest, std::abs(mine - theirs));
      }
    }
  d.mean /= other.width * other.height * 4.0;
  return d;
}

// An SVG file drawn at side x side pixels by librsvg, the renderer of
// GNOME's icon loader and of the catalog builder, as straight RGBA; nullopt
// where librsvg and cairo cannot be loaded. They are looked up at run time
// (librsvg2-2 comes with appstream-compose), so the tests link neither.
std::optional<RgbaImage> drawSvg(const std::string& path, int side, std::string* why) {
  void* rsvg = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
  void* cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
  void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!rsvg || !cairo || !gobject) {
    *why = "librsvg, cairo or GObject cannot be loaded (Debian package librsvg2-2)";
    return std::nullopt;
  }
  struct Viewport {
    double x, y, width, height;
  };
  using NewFromFile = void* (*)(const char*, void**);
  using RenderDocument = int (*)(void*, void*, const Viewport*, void**);
  using Unref = void (*)(void*);
  using SurfaceCreate = void* (*)(int, int, int);
  using Create = void* (*)(void*);
  using Destroy = void (*)(void*);
  using GetData = unsigned char* (*)(void*);
  using GetStride = int (*)(void*);
  const auto newFromFile = reinterpret_cast<NewFromFile>(dlsym(rsvg, "rsvg_handle_new_from_file"));
  const auto renderDocument = reinterpret_cast<RenderDocument>(dlsym(rsvg, "rsvg_handle_render_document"));
  const auto unref = reinterpret_cast<Unref>(dlsym(gobject, "g_object_unref"));
  const auto surfaceCreate = reinterpret_cast<SurfaceCreate>(dlsym(cairo, "cairo_image_surface_create"));
  const auto create = reinterpret_cast<Create>(dlsym(cairo, "cairo_create"));
  const auto destroy = reinterpret_cast<Destroy>(dlsym(cairo, "cairo_destroy"));
  const auto flush = reinterpret_cast<Destroy>(dlsym(cairo, "cairo_surface_flush"));
  const auto surfaceDestroy = reinterpret_cast<Destroy>(dlsym(cairo, "cairo_surface_destroy"));
  const auto getData = reinterpret_cast<GetData>(dlsym(cairo, "cairo_image_surface_get_data"));
  const auto getStride = reinterpret_cast<GetStride>(dlsym(cairo, "cairo_image_surface_get_stride"));
  if (!newFromFile || !renderDocument || !unref || !surfaceCreate || !create || !destroy || !flush ||
      !surfaceDestroy || !getData || !getStride) {
    *why = "librsvg is older than 2.46";
    return std::nullopt;
  }
  void* error = nullptr;
  void* handle = newFromFile(path.c_str(), &error);
  if (!handle) {
    *why = "librsvg cannot read " + path;
    return RgbaImage{};
  }
  constexpr int argb32 = 0;  // CAIRO_FORMAT_ARGB32: premultiplied, native byte order
  void* surface = surfaceCreate(argb32, side, side);
  void* context = create(surface);
  const Viewport viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
  const bool drawn = renderDocument(handle, context, &viewport, &error) != 0;
  destroy(context);
  flush(surface);
  RgbaImage image{side, side, {}};
  const unsigned char* data = getData(surface);
  const int stride = getStride(surface);
  for (int y = 0; drawn && y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::uint32_t argb;
      std::memcpy(&argb, data + y * stride + x * 4, sizeof argb);
      const std::uint8_t a = static_cast<std::uint8_t>(argb >> 24);
      const auto straight = [a](std::uint32_t v) {
        return static_cast<std::uint8_t>(a ? std::min<std::uint32_t>(255, ((v & 0xff) * 255 + a / 2) / a) : 0);
      };
      image.pixels.insert(image.pixels.end(), {straight(argb >> 16), straight(argb >> 8), straight(argb), a});
    }
  surfaceDestroy(surface);
  unref(handle);
  if (!drawn) *why = "librsvg failed to draw " + path;
  return image;
}

// ---------------------------------------------------------------------------
// The installed game on a private server

// Whether the process has the library at `path` loaded.
bool hasLoaded(pid_t pid, const std::string& path) {
  return readTextFile("/proc/" + std::to_string(pid) + "/maps").find(" " + path + "\n") !=
         std::string::npos;
}

// Starts `command` on a private server with the tilt from a file and waits
// until its window, of class `windowClass`, shows frames, having found the
// sensor library that lies at `library`.
void startInstalledGame(Play& play, const std::string& command, const std::string& library,
                        const std::string& windowClass) {
  PlayOptions options;
  options.game.program = command;
  options.window = WindowQuery{windowClass, gameTitle, true};
  ASSERT_TRUE(startPlay(play, options));
  EXPECT_TRUE(findWindows(play.display(), errorBox).empty()) << "the game could not load its sensor library";
  EXPECT_TRUE(hasLoaded(play.game.process.pid(), fs::canonical(library).string()))
      << "the sensor library was not loaded from " << library;
}

// Right starts the game from the title; Enter in the game ends it with 0.
void playAndQuit(Play& play) {
  Display* dpy = play.display();
  Game& game = play.game;
  // Keys go to the window under the pointer when nothing holds the focus.
  ASSERT_TRUE(movePointer(dpy, play.server.width() / 2, play.server.height() / 2));
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  const std::size_t before = game.swaps().size();
  ASSERT_TRUE(game.waitForSwaps(before + 5)) << game.output();
  ASSERT_TRUE(game.process.running()) << game.output();
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
}

// ---------------------------------------------------------------------------
// cmake --install

class InstalledGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.valid());
    // A space in the prefix: the desktop entry must quote its command.
    prefix = dir.file("kwomp prefix");
    ASSERT_NO_FATAL_FAILURE(installInto(prefix));
  }

  std::string at(const std::string& relative) const { return prefix + "/" + relative; }

  TempDir dir;
  std::string prefix;
};

TEST_F(InstalledGame, HoldsTheGameItsLibraryEntryIconsManualAndDocumentsWithTheirModes) {
  for (const Installed& file : installedFiles) {
    SCOPED_TRACE(file.path);
    const fs::path path = at(file.path);
    const fs::file_status status = fs::symlink_status(path);
    const fs::perms perms = status.permissions();
    switch (file.kind) {
      case Kind::Link:
        ASSERT_TRUE(fs::is_symlink(status));
        EXPECT_EQ(fs::read_symlink(path).string(), file.linkTarget) << "a relative link";
        EXPECT_TRUE(fs::is_regular_file(path)) << "the link leads to the game";
        break;
      case Kind::Executable:
        ASSERT_TRUE(fs::is_regular_file(status));
        EXPECT_EQ(perms & fs::perms::all, fs::perms(0755));
        break;
      case Kind::File:
        ASSERT_TRUE(fs::is_regular_file(status));
        EXPECT_EQ(perms & fs::perms::all, fs::perms(0644)) << "data, the library too, is not executable";
        EXPECT_GT(fs::file_size(path), 0u);
        break;
    }
  }
  // The command's folder holds nothing else of the game.
  EXPECT_EQ(std::distance(fs::directory_iterator(at("games")), fs::directory_iterator()), 1);
  // The game's folder: the game, its sensor library and its Wayland backend.
  EXPECT_EQ(std::distance(fs::directory_iterator(at("libexec/kwomp")), fs::directory_iterator()), 3);
}

TEST_F(InstalledGame, RunsFromItsDesktopEntryFindsItsSensorLibraryAndQuitsOnEnter) {
  const std::string entry = readTextFile(at(desktopEntryPath));
  ASSERT_FALSE(entry.empty());
  const std::optional<std::string> exec = entryValue(entry, "Exec");
  ASSERT_TRUE(exec);
  const std::optional<std::string> command = execProgram(*exec);
  ASSERT_TRUE(command) << "Exec=" << *exec;
  EXPECT_EQ(*command, at("games/kwomp")) << "the entry starts this installation's command";
  const std::optional<std::string> tryExec = entryValue(entry, "TryExec");
  ASSERT_TRUE(tryExec);
  EXPECT_EQ(unescapeString(*tryExec), at("games/kwomp"));
  EXPECT_EQ(entryValue(entry, "Icon"), "kwomp");
  EXPECT_EQ(entryValue(entry, "Categories"), "Game;ArcadeGame;");
  const std::optional<std::string> wmClass = entryValue(entry, "StartupWMClass");
  ASSERT_EQ(wmClass, "VESKTRO");

  Play play;
  // The window the dock groups by the entry's StartupWMClass.
  ASSERT_NO_FATAL_FAILURE(startInstalledGame(play, *command, at("libexec/kwomp/HTCSensorSDK.so"), *wmClass));
  ASSERT_NO_FATAL_FAILURE(playAndQuit(play));
}

// Phosh's app grid in mobile mode (its default filter, app-filter-mode
// adaptive) lists an entry only when X-Purism-FormFactor holds "mobile;" or
// X-KDE-FormFactor holds "handset;", either in any case; other entries are
// missing from the grid and from its search.
bool phoshListsOnAPhone(const std::string& entry) {
  const auto holds = [&](const char* key, std::string word) {
    const std::optional<std::string> value = entryValue(entry, key);
    if (!value) return false;
    std::string text = unescapeString(*value);
    for (std::string* s : {&text, &word})
      std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find(word) != std::string::npos;
  };
  return holds("X-Purism-FormFactor", "mobile;") || holds("X-KDE-FormFactor", "handset;");
}

TEST_F(InstalledGame, PhoshListsItOnAPhoneAndDesktopsStillDo) {
  const std::string entry = readTextFile(at(desktopEntryPath));
  ASSERT_FALSE(entry.empty());
  EXPECT_TRUE(phoshListsOnAPhone(entry)) << entry;
  // The rule itself, on entries that differ from the installed one.
  const struct {
    const char* keys;
    bool listed;
  } rule[] = {
      {"", false},
      {"X-Purism-FormFactor=Workstation;\n", false},
      {"X-Purism-FormFactor=Mobile\n", false},
      {"X-Purism-FormFactor=workstation;mobile;\n", true},
      {"X-KDE-FormFactor=desktop;tablet;\n", false},
      {"X-KDE-FormFactor=Handset;\n", true},
      {"[Other]\nX-Purism-FormFactor=Mobile;\n", false},
  };
  for (const auto& c : rule) {
    EXPECT_EQ(phoshListsOnAPhone("[Desktop Entry]\nName=Other\n" + std::string(c.keys)), c.listed) << c.keys;
  }
  // Desktops that read the same keys still find it theirs.
  const std::optional<std::string> purism = entryValue(entry, "X-Purism-FormFactor");
  const std::optional<std::string> kde = entryValue(entry, "X-KDE-FormFactor");
  ASSERT_TRUE(purism && kde);
  EXPECT_NE(purism->find("Workstation;"), std::string::npos) << *purism;
  EXPECT_NE(kde->find("desktop;"), std::string::npos) << *kde;
}

TEST_F(InstalledGame, IconThemePicturesAreTheImagesOfTheWindowsOwnIcon) {
  Play play;
  ASSERT_NO_FATAL_FAILURE(
      startInstalledGame(play, at("games/kwomp"), at("libexec/kwomp/HTCSensorSDK.so"), "VESKTRO"));
  const std::map<long, RgbaImage> icons = windowIcons(play.display(), play.window);
  for (int side : iconSides) {
    SCOPED_TRACE(side);
    const std::string name =
        "share/icons/hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/kwomp.png";
    const std::optional<RgbaImage> picture = readRgbaPng(at(name));
    ASSERT_TRUE(picture) << name << " is not a PNG";
    EXPECT_EQ(picture->width, side);
    EXPECT_EQ(picture->height, side);
    const auto icon = icons.find(side);
    ASSERT_NE(icon, icons.end()) << "the window's icon has no " << side << " pixel image";
    EXPECT_TRUE(picture->pixels == icon->second.pixels)
        << "the theme's picture differs from the window's icon (order, rows or alpha)";
    // Transparent corners and an opaque middle: the alpha is the icon's own.
    EXPECT_EQ(picture->pixels[3], 0);
    EXPECT_EQ(picture->pixels[((side / 2) * side + side / 2) * 4 + 3], 255);
  }
  // The larger pictures are drawn from the same design: shrunk to 32 pixels
  // they are the window's 32-pixel image, to a few steps of 255.
  const auto small = icons.find(32);
  ASSERT_NE(small, icons.end());
  for (int side : drawnIconSides) {
    SCOPED_TRACE(side);
    const std::optional<RgbaImage> picture = readRgbaPng(at(themePicture(side)));
    ASSERT_TRUE(picture) << themePicture(side) << " is not a PNG";
    ASSERT_EQ(picture->width, side);
    ASSERT_EQ(picture->height, side);
    EXPECT_EQ(picture->pixels[3], 0) << "a transparent corner";
    EXPECT_EQ(picture->pixels[((side / 2) * side + side / 2) * 4 + 3], 255) << "an opaque middle";
    const Difference d = shrunkDifference(*picture, small->second);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LT(d.largest, 32.0);
  }
}

// The drawing that scales, drawn by librsvg at 256 pixels, is the 256-pixel
// picture to a few steps of 255, and uses only what every icon renderer
// draws (Qt's SVG renderer, which KDE's icons go through, knows no filters,
// masks, clipping or scripts).
TEST_F(InstalledGame, ScalableIconIsTheDesignInShapesEveryRendererDraws) {
  const std::string svg = readTextFile(at(scalableIcon));
  ASSERT_NE(svg.find("<svg "), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 256 256\""), std::string::npos);
  for (const char* unsupported : {"<filter", "<mask", "<clipPath", "<image", "<script", "<text", "<style", "href="}) {
    EXPECT_EQ(svg.find(unsupported), std::string::npos) << unsupported;
  }
  std::string why;
  const std::optional<RgbaImage> drawn = drawSvg(at(scalableIcon), 256, &why);
  if (!drawn) GTEST_SKIP() << why;
  ASSERT_EQ(drawn->pixels.size(), 256u * 256u * 4u) << why;
  const std::optional<RgbaImage> picture = readRgbaPng(at(themePicture(256)));
  ASSERT_TRUE(picture);
  const Difference d = shrunkDifference(*drawn, *picture);
  EXPECT_LT(d.mean, 2.0);
  // The drawing's anti-aliased outlines differ from the picture's samples
  // by some steps in a few pixels; a part drawn wrong differs by far more
  // in many.
  EXPECT_LT(d.largest, 96.0);
}

// What software centres read: valid by appstreamcli's strict rules (without
// the network: the home page is not published yet), under the id the desktop
// entry is named by, with the changelog's releases and the README's pictures
// at their published addresses.
TEST_F(InstalledGame, AppStreamMetadataIsValidAndNamesTheEntryTheReleasesAndTheReadmesPictures) {
  if (!onPath("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed (Debian package appstream)";
  const RunResult validated = runProgram("appstreamcli", {"validate", "--strict", "--no-net", at(metainfoPath)});
  EXPECT_TRUE(validated.status.exitedWith(0)) << validated.status << "\n" << validated.output << validated.errors;

  const std::string xml = readTextFile(at(metainfoPath));
  EXPECT_EQ(elementTexts(xml, "id"), std::vector<std::string>{KWOMP_APP_ID});
  const std::vector<std::string> launchables = elementTexts(xml, "launchable");
  ASSERT_EQ(launchables.size(), 1u);
  EXPECT_EQ(at("share/applications/" + launchables[0]), at(desktopEntryPath)) << "the installed entry";

  // The releases, with their notes, are the changelog's entries, newest
  // first, and the newest is this build's version, which the installed
  // program says.
  const std::vector<ChangelogEntry> entries = changelogEntries(readTextFile(sourceChangelog));
  ASSERT_GE(entries.size(), 2u);
  for (const ChangelogEntry& entry : entries) {
    EXPECT_FALSE(entry.items.empty()) << entry;
    EXPECT_EQ(entry.date.size(), 10u) << entry;
  }
  EXPECT_EQ(entries.front().version, KWOMP_VERSION);
  EXPECT_EQ(metainfoReleases(xml), entries);
  const RunResult version = runProgram(at("games/kwomp"), {"--version"});
  EXPECT_TRUE(version.status.exitedWith(0)) << version.status;
  EXPECT_EQ(version.output, std::string("kwomp ") + KWOMP_VERSION + "\n");

  // Each picture of the README is a screenshot at the home page's address
  // of its path in the source tree, which publishing docs/ makes real.
  const std::vector<std::string> homes = elementTexts(xml, "url");
  ASSERT_EQ(homes.size(), 1u);
  const std::string home = homes[0];
  ASSERT_TRUE(startsWith(home, "https://") && home.back() == '/') << home;
  std::set<std::string> screenshots;
  for (const std::string& image : elementTexts(xml, "image")) {
    ASSERT_TRUE(startsWith(image, home)) << image;
    const std::string path = image.substr(home.size());
    EXPECT_TRUE(fs::is_regular_file(std::string(KWOMP_SOURCE_DIR) + "/" + path)) << path;
    screenshots.insert(path);
  }
  std::set<std::string> readmePictures;
  const std::string readme = readTextFile(std::string(KWOMP_SOURCE_DIR) + "/README.md");
  const std::regex picture("!\\[[^\\]]*\\]\\(([^)]+)\\)");
  for (auto m = std::sregex_iterator(readme.begin(), readme.end(), picture); m != std::sregex_iterator(); ++m)
    readmePictures.insert((*m)[1].str());
  EXPECT_FALSE(readmePictures.empty());
  EXPECT_EQ(screenshots, readmePictures);
}

// Awkward prefixes: the entry stays valid and its Exec still names the
// command exactly.
TEST(InstalledDesktopEntry, IsValidAndQuotesItsCommandForAnyPrefix) {
  if (!onPath("desktop-file-validate"))
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  const char* prefixes[] = {"plain", "with space", "it's \"quoted\"", "dollar $HOME `tick`",
                            "percent %u %%", "hash#and (parens) <angles>|pipe&amp"};
  for (const char* name : prefixes) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string prefix = dir.file(name);
    ASSERT_NO_FATAL_FAILURE(installInto(prefix));
    const std::string entryPath = prefix + "/" + desktopEntryPath;
    const RunResult validated = runProgram("desktop-file-validate", {entryPath});
    EXPECT_TRUE(validated.status.exitedWith(0)) << validated.status;
    EXPECT_EQ(validated.output + validated.errors, "") << "no errors, no hints";
    const std::string entry = readTextFile(entryPath);
    const std::optional<std::string> exec = entryValue(entry, "Exec");
    ASSERT_TRUE(exec);
    EXPECT_EQ(execProgram(*exec), prefix + "/games/kwomp") << "Exec=" << *exec;
  }
}

// ---------------------------------------------------------------------------
// The Debian package

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    ASSERT_TRUE(dir.valid());
    const RunResult packed = runProgram(KWOMP_CPACK, {"-G", "DEB", "--config", std::string(KWOMP_BUILD_DIR) +
                                               "/CPackConfig.cmake", "-B", dir.path()});
    ASSERT_TRUE(packed.status.exitedWith(0)) << packed.status << "\n" << packed.output << packed.errors;
    for (const fs::directory_entry& file : fs::directory_iterator(dir.path())) {
      if (file.path().extension() == ".deb") package = file.path().string();
    }
    ASSERT_FALSE(package.empty()) << "cpack wrote no .deb:\n" << packed.output;
  }

  std::string field(const std::string& name) const {
    const RunResult shown = runProgram("dpkg-deb", {"-f", package, name});
    EXPECT_TRUE(shown.status.exitedWith(0)) << shown.errors;
    std::string value = shown.output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  TempDir dir;
  std::string package;
};

TEST_F(DebianPackage, HoldsExactlyTheInstalledFilesOwnedByRootWithTheirModes) {
  const RunResult listed = runProgram("dpkg-deb", {"-c", package});
  ASSERT_TRUE(listed.status.exitedWith(0)) << listed.errors;
  std::map<std::string, std::string> modes;    // path -> mode, files and links
  std::map<std::string, std::string> targets;  // link -> target
  std::set<std::string> times;
  for (const std::string& line : lines(listed.output)) {
    if (line.empty()) continue;
    std::istringstream in(line);
    std::string mode, owner, size, date, time, path, arrow, target;
    in >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
    EXPECT_EQ(owner, "root/root") << line;
    times.insert(date + " " + time);
    ASSERT_TRUE(startsWith(path, "./usr/")) << "everything lies under /usr: " << line;
    if (mode[0] == 'd') {
      EXPECT_EQ(mode, "drwxr-xr-x") << line;
      continue;
    }
    modes[path.substr(6)] = mode;
    if (arrow == "->") targets[path.substr(6)] = target;
  }
  std::map<std::string, std::string> expected;
  for (const Installed& file : installedFiles) {
    expected[file.path] = file.kind == Kind::Link ? "lrwxrwxrwx"
                          : file.kind == Kind::Executable ? "-rwxr-xr-x"
                                                           : "-rw-r--r--";
    if (file.kind == Kind::Link) {
      EXPECT_EQ(targets[file.path], file.linkTarget);
    }
  }
  EXPECT_EQ(modes, expected);
  // Every file is dated by the last commit of the sources, not by the build.
  const RunResult commit =
      onPath("git") ? runProgram("git", {"-C", KWOMP_SOURCE_DIR, "log", "-1", "--format=@%ct"}) : RunResult{};
  if (commit.status.exitedWith(0)) {
    const RunResult when = runProgram("date", {"-d", lines(commit.output).at(0), "+%Y-%m-%d %H:%M"});
    EXPECT_EQ(times, std::set<std::string>{lines(when.output).at(0)}) << listed.output;
  } else {
    EXPECT_EQ(times.size(), 1u) << listed.output;
  }
}

TEST_F(DebianPackage, DeclaresItsNameVersionSectionAndRuntimeDependencies) {
  EXPECT_EQ(field("Package"), "kwomp");
  EXPECT_EQ(field("Section"), "games");
  EXPECT_EQ(field("Priority"), "optional");
  const RunResult arch = runProgram("dpkg", {"--print-architecture"});
  EXPECT_EQ(field("Architecture") + "\n", arch.output);
  // The version is the build's, the changelog's newest entry.
  EXPECT_EQ(field("Version"), KWOMP_VERSION);
  EXPECT_EQ(changelogEntries(readTextFile(sourceChangelog)).front().version, KWOMP_VERSION);

  // Each dependency by name (versions come from dpkg-shlibdeps): the linked
  // libraries, and those loaded at run time: Mesa's EGL vendor library and
  // drivers, ALSA, libdbus, and the Wayland message box's FreeType and
  // fontconfig.
  std::set<std::string> names;
  std::istringstream depends(field("Depends"));
  for (std::string item; std::getline(depends, item, ',');) {
    std::istringstream words(item);
    std::string name;
    words >> name;
    names.insert(name);
  }
  const std::set<std::string> expected = {"libegl-mesa0", "libgl1-mesa-dri", "libegl1", "libgles1",
                                          "libx11-6", "libxrandr2", "libasound2", "libdbus-1-3", "libc6",
                                          "libstdc++6", "libgcc-s1",
                                          // The Wayland backend (its module) and its dialog's text.
                                          "libwayland-client0", "libwayland-egl1", "libwayland-cursor0",
                                          "libxkbcommon0", "libfreetype6", "libfontconfig1"};
  EXPECT_EQ(names, expected) << "Depends: " << field("Depends");
  // The sound server's client library is loaded at run time, where it is there.
  EXPECT_EQ(field("Recommends"), "libpulse0");
  EXPECT_NE(field("Description").find("\n "), std::string::npos) << "an extended description";
}

TEST_F(DebianPackage, LintianReportsNoErrors) {
  if (!onPath("lintian")) GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
  const RunResult report = runProgram("lintian", {"--no-tag-display-limit", package}, 300000ms);
  std::string errors;
  for (const std::string& line : lines(report.output)) {
    if (startsWith(line, "E: ")) errors += line + "\n";
    // Warnings do not fail the test; they are listed for whoever reads the log.
    if (startsWith(line, "W: ")) std::cout << "lintian: " << line << "\n";
  }
  EXPECT_EQ(errors, "") << report.output << report.errors;
  // Exit status 2 means lintian itself failed; 1 means it found errors.
  EXPECT_TRUE(report.status.exitedWith(0)) << report.status << "\n" << report.output << report.errors;
}

// In the package's tree the metadata's launchable names the package's own
// desktop entry (validate-tree checks that it is there).
TEST_F(DebianPackage, AppStreamMetadataValidatesWithItsDesktopEntry) {
  if (!onPath("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed (Debian package appstream)";
  const std::string root = dir.file("root");
  const RunResult unpacked = runProgram("dpkg-deb", {"-x", package, root});
  ASSERT_TRUE(unpacked.status.exitedWith(0)) << unpacked.errors;
  ASSERT_TRUE(fs::is_regular_file(root + "/usr/" + metainfoPath));
  const RunResult validated = runProgram("appstreamcli", {"validate-tree", "--strict", "--no-net", root});
  EXPECT_TRUE(validated.status.exitedWith(0)) << validated.status << "\n" << validated.output << validated.errors;

  // A launchable that names no entry of the package fails: the check is real.
  const std::string xml = readTextFile(root + "/usr/" + metainfoPath);
  ASSERT_TRUE(writeTextFile(root + "/usr/" + metainfoPath,
                            std::regex_replace(xml, std::regex("<launchable([^>]*)>[^<]*<"),
                                               "<launchable$1>elsewhere.desktop<")));
  EXPECT_FALSE(runProgram("appstreamcli", {"validate-tree", "--strict", "--no-net", root}).status.exitedWith(0));
}

// The icon at every size the desktop draws, and the drawing that scales.
TEST_F(DebianPackage, HoldsTheIconAtEverySizeTheDesktopDraws) {
  const RunResult listed = runProgram("dpkg-deb", {"-c", package});
  ASSERT_TRUE(listed.status.exitedWith(0)) << listed.errors;
  const std::regex icon(R"(\./usr/share/icons/hicolor/([^/]+)/apps/kwomp\.(png|svg)$)");
  std::set<std::string> sizes;
  for (const std::string& line : lines(listed.output)) {
    std::smatch m;
    if (std::regex_search(line, m, icon)) sizes.insert(m[1].str() + " " + m[2].str());
  }
  const std::set<std::string> expected = {"16x16 png",   "32x32 png",   "48x48 png",  "64x64 png",
                                          "128x128 png", "256x256 png", "scalable svg"};
  EXPECT_EQ(sizes, expected);
  std::cout << "icons in the package:";
  for (const std::string& size : sizes) std::cout << " " << size;
  std::cout << "\n";
}

// The catalog builder of the distributions (appstreamcli compose) takes the
// package's tree with its icon as it is: no issue at all, and the catalog
// icons at 64 and 128 pixels from pictures of those sizes, not scaled up.
TEST_F(DebianPackage, TheCatalogBuilderTakesItsIconWithoutAnIssue) {
  if (!onPath("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed (Debian package appstream)";
  const std::string root = dir.file("root");
  const RunResult unpacked = runProgram("dpkg-deb", {"-x", package, root});
  ASSERT_TRUE(unpacked.status.exitedWith(0)) << unpacked.errors;
  const std::string result = dir.file("catalog");
  const RunResult composed =
      runProgram("appstreamcli", {"compose", "--no-net", "--no-color", "--print-report=full", "--origin=kwomp",
                                  "--result-root=" + result, root},
                 120000ms);
  if (composed.output.find("Unknown command") != std::string::npos) {
    GTEST_SKIP() << "appstreamcli has no compose (Debian package appstream-compose)";
  }
  EXPECT_TRUE(composed.status.exitedWith(0)) << composed.status << "\n" << composed.output << composed.errors;
  const std::regex issue(R"(^\s*[EWIP]: )");
  for (const std::string& line : lines(composed.output + composed.errors)) {
    EXPECT_FALSE(std::regex_search(line, issue)) << line;
  }
  const std::string icons = result + "/usr/share/swcatalog/icons/kwomp/";
  for (int side : {64, 128}) {
    SCOPED_TRACE(side);
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::optional<RgbaImage> cached = readRgbaPng(icons + size + "/" + KWOMP_APP_ID + ".png");
    ASSERT_TRUE(cached) << "no catalog icon of " << size;
    const std::optional<RgbaImage> ours = readRgbaPng(root + "/usr/" + themePicture(side));
    ASSERT_TRUE(ours);
    EXPECT_EQ(cached->width, side);
    EXPECT_TRUE(cached->pixels == ours->pixels) << "the package's own picture of that size";
  }
}

TEST_F(DebianPackage, UnpackedGameFindsItsLibraryUnderUsrAndQuitsOnEnter) {
  const std::string root = dir.file("root");
  const RunResult unpacked = runProgram("dpkg-deb", {"-x", package, root});
  ASSERT_TRUE(unpacked.status.exitedWith(0)) << unpacked.errors;
  const std::string entry = readTextFile(root + "/usr/" + desktopEntryPath);
  EXPECT_EQ(entryValue(entry, "Exec"), "/usr/games/kwomp") << "the entry names the installed path";
  EXPECT_EQ(entryValue(entry, "TryExec"), "/usr/games/kwomp");
  const std::string page = runProgram("zcat", {root + "/usr/share/man/man6/kwomp.6.gz"}).output;
  EXPECT_NE(page.find("\n/usr/libexec/kwomp/HTCSensorSDK.so\n"), std::string::npos)
      << "the manual page names the installed library";

  Play play;
  ASSERT_NO_FATAL_FAILURE(startInstalledGame(play, root + "/usr/games/kwomp",
                                             root + "/usr/libexec/kwomp/HTCSensorSDK.so", "VESKTRO"));
  ASSERT_NO_FATAL_FAILURE(playAndQuit(play));
}

}  // namespace
