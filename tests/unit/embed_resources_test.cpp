// The build's embedding step (res/embed/resembed): it stores each kind of
// resource as a resource compiler would, declares the program's names for
// the identifiers, and stops with a message naming the list line, the file
// and the fault when a file or a line is malformed, writing nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/src/core/le_bytes.h"

namespace {

namespace fs = std::filesystem;

// KWOMP_SOURCE_DIR is a macro set by the build. The tests only read from this tree; whatever they
// spoil is a copy in a temporary folder.
const fs::path sourceRoot = KWOMP_SOURCE_DIR;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty vector,
// because the iterator of a failed stream equals the end iterator at once.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces the whole file. The stream closes on return, so the bytes are written out before a
// later step starts the tool.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// The unnamed stream is destroyed at the end of the statement, which closes the file before the
// tool can read it.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
// A missing file reads as an empty string, so a search in it finds nothing and the expectation
// fails with its message.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Tells a file left alone from one replaced under the same name: the first keeps its inode number
// even when the contents would be equal. 0 stands for a file that cannot be examined.
ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct ToolRun {
  // The tool's exit code, or -1 when it ended in another way, such as by a signal. 127 means it
  // could not be started.
  int status = -1;
  std::string output;  // standard output and error together
};

// A folder holding copies of the shipped files and a list naming them.
class EmbedResources : public testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array, not a
  // literal. dir is set after the check and stays empty if no folder was made.
  void SetUp() override {
    char pattern[] = "/tmp/embed-resources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const char* name : {"ledge.bmp", "bounce.wav", "kwomp.ico"})
      fs::copy_file(sourceRoot / "res" / name, dir / name);
  }
  // GoogleTest calls this even after a fatal failure in SetUp, hence the check for an empty dir.
  // The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }

  // Runs the tool over a list of the given lines: the table to out.cpp, the
  // names to ids.h, the files read to out.d.
  ToolRun embed(const std::string& lines) {
    // The list keeps one name so that messages can be matched as "test.list:1". Outputs of an
    // earlier call in the same test stay in the folder, which the test of unchanged outputs needs.
    writeText(dir / "test.list", lines);
    ToolRun run;
    fs::path log = dir / "log.txt";
    pid_t pid = fork();
    if (pid == 0) {
      // O_TRUNC drops the text of an earlier run, so a message can never be matched from the run
      // before.
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Both descriptors share one open file and so one write position: the two streams follow
      // each other in the log instead of overwriting each other.
      dup2(fd, 1);
      dup2(fd, 2);
      // Named strings, because execl takes bare pointers that must still be valid when it is
      // called.
      const std::string list = (dir / "test.list").string(), table = (dir / "out.cpp").string(),
                        ids = (dir / "ids.h").string(), deps = (dir / "out.d").string();
      // The tool's path is given twice, as the file to run and as argv[0]. The end marker needs
      // the cast because a variadic call does not convert a plain null to a pointer.
      execl(KWOMP_RESEMBED, KWOMP_RESEMBED, list.c_str(), table.c_str(), ids.c_str(), deps.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl failed. _exit ends the child without running the exit handlers or
      // flushing the stream buffers it inherited from the test process.
      _exit(127);
    }
    int status = 0;
    // Waiting for the child to end also means that the log is complete before it is read.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readText(log);
    return run;
  }

  // Spoils a copy of one of the files, then embeds a list that names it.
  ToolRun embedSpoilt(const char* name, const std::function<void(std::vector<std::uint8_t>&)>& spoil,
                      const std::string& line) {
    // The spoilt bytes replace the fixture's own copy, so a test that calls this repeatedly must
    // put a fresh copy back in between.
    std::vector<std::uint8_t> bytes = readBytes(dir / name);
    spoil(bytes);
    writeBytes(dir / name, bytes);
    return embed(line + "\n");
  }

  // A failed run leaves no output behind.
  void expectNothingWritten() {
    // The .part names are checked too: a failed run must not leave a half-made table or header
    // either.
    for (const char* name : {"out.cpp", "ids.h", "out.d", "out.cpp.part", "ids.h.part"})
      EXPECT_FALSE(fs::exists(dir / name)) << name;
  }

  // The test's own folder, with the inputs, the list, the log and the outputs. Empty until SetUp
  // has made it.
  fs::path dir;
};

// The sizes follow from the formats. The bitmap is its 12344-byte file less the 14-byte file
// header: 12330. The icon group is 6 bytes plus 14 for each of 8 images: 118. The string block is
// 16 length words plus two 2-byte characters: 36. Two accelerators of 8 bytes make 16.
TEST_F(EmbedResources, StoresEachKindAsAResourceCompilerWould) {
  ToolRun run = embed(
      "# comment\n"
      "BITMAP 130 - 1033 file ledge.bmp\n"
      "\"WAVE\" 135 - 1033 file bounce.wav\n"
      "ICON 101 - 1033 file kwomp.ico\n"
      "STRING 17 - 1033 text \"Hi\"\n"
      "ACCELERATOR 2 - 1033 key \"Q\" 40000 VIRTKEY CONTROL\n"
      "ACCELERATOR 2 - 1033 key 0x25 7 VIRTKEY\n"
      "\"CEUX\" \"hi_res_aware\" - 1033 word 1\n");
  ASSERT_EQ(run.status, 0) << run.output;
  // The numbering is part of what is checked: the icon's images take resource2 to resource9 and
  // its group resource10, and the word comes before the strings and accelerators although it is
  // listed last.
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
  // In the accelerator bytes 0x09 is the virtual-key flag 1 plus Control 8, and 0x9c40 is command
  // 40000. The second entry's 0x81 is 0x80, marking the last entry, plus 1.
  for (const char* entry : entries) EXPECT_NE(table.find(entry), std::string::npos) << entry;
  // The build embeds again when the list or any file it read changes.
  const std::string deps = readText(dir / "out.d");
  // The colon after out.cpp makes it the target of the make rule; the other names are its
  // prerequisites, looked for with their full paths.
  for (const char* name : {"out.cpp:", "test.list", "ledge.bmp", "bounce.wav", "kwomp.ico"})
    EXPECT_NE(deps.find((dir / name).string()), std::string::npos) << name << " in\n" << deps;
}

TEST_F(EmbedResources, DeclaresTheProgramsNamesForItsIdentifiers) {
  // Both accelerator lines belong to one table and repeat its name, which must give one constant.
  // The "-" in the last line's name column asks for no constant.
  const std::string lines =
      "BITMAP 130 ledgeBitmapId 1033 file ledge.bmp\n"
      "ICON 101 mainIconId 1033 file kwomp.ico\n"
      "STRING 2 classNameStringId 1033 text \"Hi\"\n"
      "ACCELERATOR 2 acceleratorTableId 1033 key \"Q\" 40000 VIRTKEY CONTROL\n"
      "ACCELERATOR 2 acceleratorTableId 1033 key \"A\" 40002 VIRTKEY CONTROL\n"
      "\"CEUX\" \"HI_RES_AWARE\" - 1033 word 1\n";
  ToolRun run = embed(lines);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string ids = readText(dir / "ids.h");
  const char* declared[] = {
      "inline constexpr WORD ledgeBitmapId = 130;",
      "inline constexpr WORD mainIconId = 101;",
      // The same identifier of two types: a name for each.
      "inline constexpr WORD classNameStringId = 2;",
      "inline constexpr WORD acceleratorTableId = 2;",
  };
  for (const char* line : declared) EXPECT_NE(ids.find(line), std::string::npos) << line << " in\n" << ids;
  // The first and the last occurrence coincide only if there is no second one; the loop above has
  // already shown that there is one.
  EXPECT_EQ(ids.find("acceleratorTableId"), ids.rfind("acceleratorTableId")) << "declared once";
  EXPECT_EQ(ids.find("HI_RES_AWARE"), std::string::npos);

  // Embedding the same list again leaves the outputs alone (nothing built
  // from them is built again); a change rewrites them.
  const ino_t table = inodeOf(dir / "out.cpp"), header = inodeOf(dir / "ids.h");
  // This call writes test.list anew, so the outputs must stay although the list is now younger
  // than they are. Comparing contents would not show a needless rewrite, hence the inodes.
  ASSERT_EQ(embed(lines).status, 0);
  EXPECT_EQ(inodeOf(dir / "out.cpp"), table);
  EXPECT_EQ(inodeOf(dir / "ids.h"), header);
  // Two identifiers may name the same file: 130 and 131 both store ledge.bmp.
  ASSERT_EQ(embed(lines + "BITMAP 131 ballBitmapId 1033 file ledge.bmp\n").status, 0);
  EXPECT_NE(inodeOf(dir / "ids.h"), header);
  EXPECT_NE(readText(dir / "ids.h").find("inline constexpr WORD ballBitmapId = 131;"), std::string::npos);
}

TEST_F(EmbedResources, StopsOnAMalformedFileNamingItAndTheFault) {
  struct Case {
    const char* what;
    const char* file;
    // Edits the bytes of a fresh copy in place; it may also change their number.
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char* line;
    // A part of the expected message, looked for anywhere in the tool's output.
    const char* message;
  };
  const char* bitmap = "BITMAP 130 - 1033 file ledge.bmp";
  const char* wave = "\"WAVE\" 135 - 1033 file bounce.wav";
  const char* icon = "ICON 101 - 1033 file kwomp.ico";
  // Bitmap offsets count from the start of the file, so a header field lies 14 further on than in
  // the stored resource: biSize at 14, biWidth at 18, biBitCount at 28. Icon directory entries
  // start at 6 + 16 * i, with the image's length at +8 and its offset at +12. The 3752 bytes of
  // the 48 x 48 image are 40 of header, 1024 of palette, 2304 of pixels and 384 of mask.
  const Case cases[] = {
      {"not a bitmap", "ledge.bmp", [](auto& d) { d[0] = 'X'; }, bitmap, "test.list:1: error: ledge.bmp: not a bitmap file"},
      {"cut short", "ledge.bmp", [](auto& d) { d.resize(d.size() - 3); }, bitmap,
       "ledge.bmp: the file header gives 12344 bytes but the file has 12341"},
      {"too short for its headers", "ledge.bmp", [](auto& d) { d.resize(20); }, bitmap, "too short for a bitmap"},
      {"32 bits per pixel", "ledge.bmp", [](auto& d) { putLe16(d, 28, 32); }, bitmap, "biBitCount is 32"},
      {"compressed", "ledge.bmp", [](auto& d) { putLe32(d, 30, 1); }, bitmap, "biCompression is 1"},
      {"a larger header", "ledge.bmp", [](auto& d) { putLe32(d, 14, 108); }, bitmap, "(biSize) is 108"},
      {"zero width", "ledge.bmp", [](auto& d) { putLe32(d, 18, 0); }, bitmap, "biWidth is 0"},
      {"rows past the end", "ledge.bmp", [](auto& d) { putLe32(d, 22, 64); }, bitmap, "128 x 64 pixels need"},
      {"a wrong image size", "ledge.bmp", [](auto& d) { putLe32(d, 34, 100); }, bitmap, "biSizeImage is 100"},
      {"an image size short of the bytes", "ledge.bmp", [](auto& d) { putLe32(d, 34, 12289); }, bitmap,
       "biSizeImage is 12289; the rows take 12288 bytes and 12290 follow the header"},
      {"a colour table", "ledge.bmp", [](auto& d) { putLe32(d, 46, 4); }, bitmap, "colour table"},
      {"pixels after a gap", "ledge.bmp", [](auto& d) { putLe32(d, 10, 58); }, bitmap, "pixels start at byte 58"},
      {"not RIFF", "bounce.wav", [](auto& d) { d[0] = 'X'; }, wave, "bounce.wav: not a RIFF/WAVE file"},
      {"not PCM", "bounce.wav", [](auto& d) { putLe16(d, 20, 3); }, wave, "bounce.wav: not PCM"},
      {"three channels", "bounce.wav", [](auto& d) { putLe16(d, 22, 3); }, wave, "bounce.wav: not mono or stereo"},
      {"a wrong data size", "bounce.wav", [](auto& d) { putLe32(d, 40, 2000); }, wave, "the data chunk gives 2000"},
      {"a wrong RIFF size", "bounce.wav", [](auto& d) { putLe32(d, 4, 9); }, wave, "the RIFF chunk size is 9"},
      {"inconsistent rates", "bounce.wav", [](auto& d) { putLe32(d, 28, 11025); }, wave, "inconsistent format"},
      {"a chunk before the format", "bounce.wav",
       [](auto& d) {
         // A well-formed chunk: a tag, the size 2 and two bytes of data. It goes in at offset 12,
         // right after "WAVE", where the format chunk is expected.
         const std::uint8_t junk[] = {'J', 'U', 'N', 'K', 2, 0, 0, 0, 0, 0};
         d.insert(d.begin() + 12, std::begin(junk), std::end(junk));
         // The RIFF size is brought up to date, so that the misplaced chunk is the fault reported
         // and not a wrong size.
         putLe32(d, 4, static_cast<std::uint32_t>(d.size() - 8));
       },
       wave, "expected a 16-byte \"fmt \" chunk at offset 12"},
      {"not an icon file", "kwomp.ico", [](auto& d) { putLe16(d, 2, 2); }, icon, "kwomp.ico: not an icon file"},
      {"an image past the end", "kwomp.ico", [](auto& d) { putLe32(d, 6 + 16 * 7 + 12, 30000); }, icon,
       "kwomp.ico: image 8: 1128 bytes at offset 30000"},
      {"a wrong image size", "kwomp.ico", [](auto& d) { putLe32(d, 6 + 16 * 2 + 8, 3000); }, icon,
       "image 3: 3000 bytes, but a 48 x 48 8-bit image with its mask takes 3752"},
      {"a PNG image", "kwomp.ico",
       [](auto& d) {
         // Byte 18 is the offset field of the first directory entry, 6 + 12.
         const std::size_t offset = readLe32(&d[18]);
         // The first four bytes of the PNG signature, written over the start of the image's
         // header.
         d[offset] = 0x89, d[offset + 1] = 'P', d[offset + 2] = 'N', d[offset + 3] = 'G';
       },
       icon, "image 1: is a PNG image"},
      {"a mismatched depth", "kwomp.ico", [](auto& d) { putLe16(d, 6 + 6, 8); }, icon,
       "image 1: 4 bits per pixel (the directory says 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // copy_file throws if its target exists, so the copy spoilt by an earlier case is removed
    // first. The other files may still be spoilt, but this case's list does not name them.
    fs::remove(dir / c.file);
    fs::copy_file(sourceRoot / "res" / c.file, dir / c.file);
    ToolRun run = embedSpoilt(c.file, c.spoil, c.line);
    // A crash or a failed start also gives a status other than 0; it is the message below that
    // shows the tool itself refused the file.
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    expectNothingWritten();
  }
}

TEST_F(EmbedResources, StopsOnAMalformedListLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"BITMAP 130 1033 file ledge.bmp", "test.list:1: error: expected TYPE ID NAME LANGUAGE"},
      {"PICTURE 130 - 1033 file ledge.bmp", "unknown resource type PICTURE"},
      {"BITMAP 130 - 1033 file missing.bmp", "does not exist"},
      {"BITMAP 130 - 1033 file ../ledge.bmp", "must be a plain path"},
      {"BITMAP 130 - 1033 file /etc/passwd", "must be a plain path"},
      {"BITMAP 0 - 1033 file ledge.bmp", "identifier 0 is not allowed"},
      {"BITMAP 70000 - 1033 file ledge.bmp", "identifier 70000 is out of range"},
      {"BITMAP 130 - 1033 file ledge.bmp\nBITMAP 130 - 1033 file ledge.bmp",
       "test.list:2: error: BITMAP 130: ledge.bmp: a second resource"},
      {"STRING 2 - 1033 text \"A\"\nSTRING 2 - 1033 text \"B\"", "string 2 is given twice"},
      {"STRING 2 - 1033 text \"caf\xC3\xA9\"", "only printable ASCII"},
      {"ACCELERATOR 2 - 1033 key \"a\" 1 VIRTKEY", "write it upper-case"},
      {"ACCELERATOR 2 - 1033 key \"A\" 1 CONTROL", "apply only to a VIRTKEY"},
      {"ACCELERATOR 2 - 1033 key \"A\" 1 VIRTKEY HYPER", "unknown accelerator flag HYPER"},
      {"\"CE UX\" 1 - 1033 word 1", "type name \"CE UX\" must be letters, digits and underscores"},
      {"\"CEUX\" \"X\\\"\" - 1033 word 1", "expected TYPE ID NAME LANGUAGE"},
      {"\"CEUX\" \"HI-RES\" - 1033 word 1", "must be letters, digits and underscores"},
      {"\"CEUX\" 1 - 1033 word 70000", "value 70000 is out of range"},
      {"BITMAP 130 - 1033 word 1", "BITMAP does not take word"},
      {"# nothing but a comment", "lists no resource"},
      // The name column.
      {"BITMAP 130 ledge-bitmap 1033 file ledge.bmp", "name 'ledge-bitmap' must be a C++ identifier"},
      {"BITMAP 130 2ndBitmap 1033 file ledge.bmp", "name '2ndBitmap' must be a C++ identifier"},
      {"\"CEUX\" \"HI_RES_AWARE\" hiRes 1033 word 1", "give it no NAME"},
      {"BITMAP 130 picture 1033 file ledge.bmp\nBITMAP 131 picture 1033 file ledge.bmp",
       "test.list:2: error: name picture is given to BITMAP 130 on line 1 already"},
      {"ACCELERATOR 2 keys 1033 key \"A\" 1 VIRTKEY\nACCELERATOR 2 other 1033 key \"B\" 1 VIRTKEY",
       "test.list:2: error: ACCELERATOR 2 is named keys on line 1 already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The cases share one folder and none of them may write an output, so a file left by one would
    // fail the check below.
    ToolRun run = embed(std::string(c.line) + "\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    expectNothingWritten();
  }
}

}  // namespace
