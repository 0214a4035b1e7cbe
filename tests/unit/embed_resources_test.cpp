// The build's embedding step (cmake/EmbedResources.cmake run as a script):
// it stores each kind of resource as a resource compiler would, and stops
// with a message naming the file and the fault when a file is malformed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path script = sourceRoot / "cmake" / "EmbedResources.cmake";

std::vector<unsigned char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put16(std::vector<unsigned char>& d, std::size_t at, unsigned v) {
  d[at] = static_cast<unsigned char>(v);
  d[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(std::vector<unsigned char>& d, std::size_t at, unsigned v) {
  put16(d, at, v & 0xFFFF);
  put16(d, at + 2, v >> 16);
}

struct ScriptRun {
  int status = -1;
  std::string output;  // standard output and error together
};

// A folder holding copies of the shipped files and a list naming them.
class EmbedResources : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/embed-resources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const char* name : {"ledge.bmp", "bounce.wav", "kwomp.ico"})
      fs::copy_file(sourceRoot / "res" / name, dir / name);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }

  // Runs the script over a list of the given lines.
  ScriptRun embed(const std::string& lines) {
    writeText(dir / "test.list", lines);
    ScriptRun run;
    fs::path log = dir / "log.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      std::string list = "-DRESOURCE_LIST=" + (dir / "test.list").string();
      std::string output = "-DRESOURCE_OUTPUT=" + (dir / "out.cpp").string();
      execlp("cmake", "cmake", list.c_str(), output.c_str(), "-P", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readText(log);
    return run;
  }

  // Spoils a copy of one of the files, then embeds a list that names it.
  ScriptRun embedSpoilt(const char* name, const std::function<void(std::vector<unsigned char>&)>& spoil,
                  const std::string& line) {
    std::vector<unsigned char> bytes = readBytes(dir / name);
    spoil(bytes);
    writeBytes(dir / name, bytes);
    return embed(line + "\n");
  }

  fs::path dir;
};

TEST_F(EmbedResources, StoresEachKindAsAResourceCompilerWould) {
  ScriptRun run = embed(
      "# comment\n"
      "BITMAP 130 1033 file ledge.bmp\n"
      "\"WAVE\" 135 1033 file bounce.wav\n"
      "ICON 101 1033 file kwomp.ico\n"
      "STRING 17 1033 text \"Hi\"\n"
      "ACCELERATOR 2 1033 key \"Q\" 40000 VIRTKEY CONTROL\n"
      "ACCELERATOR 2 1033 key 0x25 7 VIRTKEY\n"
      "\"CEUX\" \"hi_res_aware\" 1033 word 1\n");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string table = readText(dir / "out.cpp");
  const char* entries[] = {
      "{{RT_BITMAP, nullptr}, {130, nullptr}, 1033, resource0, 12330}",
      "{{0, L\"WAVE\"}, {135, nullptr}, 1033, resource1, 2588}",
      "{{RT_ICON, nullptr}, {1, nullptr}, 1033, resource2, 744}",
      "{{RT_ICON, nullptr}, {8, nullptr}, 1033, resource9, 1128}",
      "{{RT_GROUP_ICON, nullptr}, {101, nullptr}, 1033, resource10, 118}",
      // Names are stored upper-case.
      "{{0, L\"CEUX\"}, {0, L\"HI_RES_AWARE\"}, 1033, resource11, 2}",
      // String 17 is slot 1 of block 2: 15 empty strings and "Hi".
      "{{RT_STRING, nullptr}, {2, nullptr}, 1033, resource12, 36}",
      "{{RT_ACCELERATOR, nullptr}, {2, nullptr}, 1033, resource13, 16}",
      // The bytes: 0x28 0x00 opens the bitmap's info header (the file header is gone).
      "resource0[12330] = {\n    0x28,0x00,0x00,0x00,0x80,0x00,",
      "resource12[36] = {\n    0x00,0x00,0x02,0x00,0x48,0x00,0x69,0x00,0x00,0x00,",
      // Q with Ctrl, then the left arrow with the last-entry flag.
      "resource13[16] = {\n    0x09,0x00,0x51,0x00,0x40,0x9c,0x00,0x00,0x81,0x00,0x25,0x00,0x07,0x00,0x00,0x00,",
  };
  for (const char* entry : entries) EXPECT_NE(table.find(entry), std::string::npos) << entry;
}

TEST_F(EmbedResources, StopsOnAMalformedFileNamingItAndTheFault) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(std::vector<unsigned char>&)> spoil;
    const char* line;
    const char* message;
  };
  const char* bitmap = "BITMAP 130 1033 file ledge.bmp";
  const char* wave = "\"WAVE\" 135 1033 file bounce.wav";
  const char* icon = "ICON 101 1033 file kwomp.ico";
  const Case cases[] = {
      {"not a bitmap", "ledge.bmp", [](auto& d) { d[0] = 'X'; }, bitmap, "ledge.bmp: not a bitmap file"},
      {"cut short", "ledge.bmp", [](auto& d) { d.resize(d.size() - 3); }, bitmap,
       "ledge.bmp: the file header gives 12344 bytes but the file has 12341"},
      {"too short for its headers", "ledge.bmp", [](auto& d) { d.resize(20); }, bitmap, "too short for a bitmap"},
      {"32 bits per pixel", "ledge.bmp", [](auto& d) { put16(d, 28, 32); }, bitmap, "biBitCount is 32, expected 24"},
      {"compressed", "ledge.bmp", [](auto& d) { put32(d, 30, 1); }, bitmap, "biCompression is 1"},
      {"a larger header", "ledge.bmp", [](auto& d) { put32(d, 14, 108); }, bitmap, "biSize is 108"},
      {"zero width", "ledge.bmp", [](auto& d) { put32(d, 18, 0); }, bitmap, "biWidth is 0"},
      {"rows past the end", "ledge.bmp", [](auto& d) { put32(d, 22, 64); }, bitmap,
       "128 x 64 pixels need 24576 bytes of rows"},
      {"a wrong image size", "ledge.bmp", [](auto& d) { put32(d, 34, 100); }, bitmap, "biSizeImage is 100"},
      {"a colour table", "ledge.bmp", [](auto& d) { put32(d, 46, 4); }, bitmap, "has a colour table"},
      {"not RIFF", "bounce.wav", [](auto& d) { d[0] = 'X'; }, wave, "bounce.wav: not a RIFF/WAVE file"},
      {"not PCM", "bounce.wav", [](auto& d) { put16(d, 20, 3); }, wave, "format tag 3"},
      {"a wrong data size", "bounce.wav", [](auto& d) { put32(d, 40, 2000); }, wave, "the data chunk gives 2000"},
      {"a wrong RIFF size", "bounce.wav", [](auto& d) { put32(d, 4, 9); }, wave, "the RIFF chunk size is 9"},
      {"inconsistent rates", "bounce.wav", [](auto& d) { put32(d, 28, 11025); }, wave, "inconsistent format"},
      {"not an icon file", "kwomp.ico", [](auto& d) { put16(d, 2, 2); }, icon, "kwomp.ico: not an icon file"},
      {"an image past the end", "kwomp.ico", [](auto& d) { put32(d, 6 + 16 * 7 + 12, 30000); }, icon,
       "kwomp.ico: image 8: 1128 bytes at offset 30000"},
      {"a wrong image size", "kwomp.ico", [](auto& d) { put32(d, 6 + 16 * 2 + 8, 3000); }, icon,
       "image 3: 3000 bytes, but a 48 x 48 8-bit image with its mask takes 3752"},
      {"a PNG image", "kwomp.ico",
       [](auto& d) {
         unsigned offset = d[18] | (d[19] << 8) | (d[20] << 16);
         d[offset] = 0x89, d[offset + 1] = 'P', d[offset + 2] = 'N', d[offset + 3] = 'G';
       },
       icon, "image 1: is a PNG image"},
      {"a mismatched depth", "kwomp.ico", [](auto& d) { put16(d, 6 + 6, 8); }, icon,
       "image 1: 4 bits per pixel (the directory says 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / c.file);
    fs::copy_file(sourceRoot / "res" / c.file, dir / c.file);
    ScriptRun run = embedSpoilt(c.file, c.spoil, c.line);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST_F(EmbedResources, StopsOnAMalformedListLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"BITMAP 130 file ledge.bmp", "test.list:1: error: expected TYPE NAME LANGUAGE"},
      {"PICTURE 130 1033 file ledge.bmp", "unknown resource type PICTURE"},
      {"BITMAP 130 1033 file missing.bmp", "does not exist"},
      {"BITMAP 130 1033 file ../ledge.bmp", "must be a plain path"},
      {"BITMAP 130 1033 file /etc/passwd", "must be a plain path"},
      {"BITMAP 0 1033 file ledge.bmp", "identifier 0 is not allowed"},
      {"BITMAP 70000 1033 file ledge.bmp", "identifier 70000 is out of range"},
      {"BITMAP 130 1033 file ledge.bmp\nBITMAP 130 1033 file ledge.bmp", "test.list:2: error: BITMAP 130: ledge.bmp: a second resource"},
      {"STRING 2 1033 text \"A\"\nSTRING 2 1033 text \"B\"", "string 2 is given twice"},
      {"STRING 2 1033 text \"caf\xC3\xA9\"", "only printable ASCII"},
      {"ACCELERATOR 2 1033 key \"a\" 1 VIRTKEY", "write it upper-case"},
      {"ACCELERATOR 2 1033 key \"A\" 1 CONTROL", "apply only to a VIRTKEY"},
      {"ACCELERATOR 2 1033 key \"A\" 1 VIRTKEY HYPER", "unknown accelerator flag HYPER"},
      {"\"CE UX\" 1 1033 word 1", "type name \"CE UX\" must be letters, digits and underscores"},
      {"\"CEUX\" \"X\\\"\" 1033 word 1", "expected TYPE NAME LANGUAGE"},
      {"\"CEUX\" \"HI-RES\" 1033 word 1", "must be letters, digits and underscores"},
      {"\"CEUX\" 1 1033 word 70000", "value 70000 is out of range"},
      {"BITMAP 130 1033 word 1", "BITMAP does not take word"},
      {"# nothing but a comment", "lists no resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptRun run = embed(std::string(c.line) + "\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
