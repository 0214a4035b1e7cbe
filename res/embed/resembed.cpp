// resembed: compiles the resource list into the program, storing each
// resource as a resource compiler would.
//
//   resembed LIST TABLE_CPP IDS_HEADER [DEPFILE]
//
// Reads LIST (res/resources.list describes its lines), checks every file it
// names with the platform's own decoders (resource_files.h), and writes
// TABLE_CPP, which defines `const ResourceTable moduleResources`
// (platform/win_resource.h), and IDS_HEADER, which declares the program's
// name for each integer identifier the list names. DEPFILE, when given,
// lists the files read, for the build tool. The first fault stops it with
// one line on standard error, "LIST:LINE: error: ...", as a compiler reports
// it, and nothing is written. An output whose bytes would not change is left
// as it is, so that what is built from it is not built again.
//
// How each kind of resource is stored:
//   BITMAP       the .bmp file without its 14-byte file header
//   ICON         each image of the .ico file as an icon resource (numbered
//                from 1 in the order of the list and the files), and the
//                group directory under the listed identifier
//   STRING       blocks of 16 strings: block (id / 16) + 1, each string a
//                16-bit length and that many UTF-16LE code units
//   ACCELERATOR  8 bytes per entry: flags, key, command, 0; flag 0x80 marks
//                the last entry
//   other types  the file as it is, or a 16-bit value
// String blocks and accelerator tables gather their lines; they follow the
// other resources, in the order in which they first appear.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/src/core/icon.h"
#include "platform/src/core/le_bytes.h"
#include "resource_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned maxWord = 65535;
constexpr unsigned lastAccelEntry = 0x80;

// Where a fault is reported: the list and, while a line is read, its number.
std::string where;

// Reports the fault on one line, as a compiler would, and stops.
[[noreturn]] void stop(const std::string& text) {
  std::fprintf(stderr, "%s: error: %s\n", where.c_str(), text.c_str());
  std::exit(1);
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <typename Pred>
bool all(const std::string& s, Pred pred) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// Letters, digits and underscores, not starting with a digit.
bool isIdentifier(const std::string& s) {
  return !s.empty() && !isDigit(s[0]) &&
         all(s, [](char c) { return isUpper(c) || isLower(c) || isDigit(c) || c == '_'; });
}

bool isQuoted(const std::string& s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }
std::string unquoted(const std::string& s) { return s.substr(1, s.size() - 2); }

std::string upper(std::string s) {
  for (char& c : s)
    if (isLower(c)) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A number in decimal or 0x hex within 0..max, else a fault naming what.
unsigned number(const std::string& text, unsigned max, const std::string& what) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   all(text.substr(2), isHexDigit);
  const bool decimal = !text.empty() && all(text, isDigit);
  if (!hex && !decimal) stop(what + " '" + text + "' is not a number");
  const std::string range = what + " " + text + " is out of range (0 to " + std::to_string(max) + ")";
  if (text.size() > 10) stop(range);
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, hex ? 16 : 10);
  if (value > max) stop(range);
  return static_cast<unsigned>(value);
}

// The fields of one resource line: TYPE ID NAME LANGUAGE KIND CONTENT.
struct Line {
  std::string type, id, name, language, kind, content;
};

// Takes the field at pos, a text in quotes or a run of characters that pass
// pred, and the white space after it.
template <typename Pred>
bool takeField(const std::string& text, std::size_t* pos, bool quotes, Pred pred, std::string* out) {
  std::size_t at = *pos;
  if (quotes && at < text.size() && text[at] == '"') {
    const std::size_t close = text.find('"', at + 1);
    if (close == std::string::npos) return false;
    at = close + 1;
  } else {
    while (at < text.size() && pred(text[at])) ++at;
    if (at == *pos) return false;
  }
  if (at >= text.size() || !isSpace(text[at])) return false;
  *out = text.substr(*pos, at - *pos);
  while (at < text.size() && isSpace(text[at])) ++at;
  *pos = at;
  return true;
}

bool splitLine(const std::string& text, Line* line) {
  std::size_t pos = 0;
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  auto anyButSpace = [](char c) { return !isSpace(c); };
  if (!takeField(text, &pos, true, isUpper, &line->type) || !takeField(text, &pos, true, isDigit, &line->id) ||
      !takeField(text, &pos, false, anyButSpace, &line->name) ||
      !takeField(text, &pos, false, isDigit, &line->language) ||
      !takeField(text, &pos, false, isLower, &line->kind))
    return false;
  if (line->kind != "file" && line->kind != "text" && line->kind != "key" && line->kind != "word") return false;
  std::size_t end = text.size();
  while (end > pos && isSpace(text[end - 1])) --end;
  if (end == pos) return false;
  line->content = text.substr(pos, end - pos);
  return true;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    if (pos > start) out.push_back(text.substr(start, pos - start));
  }
  return out;
}

struct Resource {
  std::string type;  // RT_* or a name in quotes
  std::string name;  // a number or a name in quotes
  unsigned language;
  Bytes bytes;
  std::string comment;
};

struct Accelerator {
  unsigned flags, key, command;
};

// A string block or an accelerator table, gathered from its lines.
struct Table {
  bool strings;
  unsigned id;  // the block number or the table's identifier
  unsigned language;
  std::map<unsigned, Bytes> slots;  // strings: slot -> length and code units
  std::vector<Accelerator> entries;
};

// The program's name for an integer identifier.
struct Name {
  std::string name;
  std::string resource;  // TYPE ID, as listed
  unsigned id;
  std::string comment;
  int line;
};

struct Compiler {
  fs::path folder;
  std::vector<Resource> resources;
  std::set<std::string> keys;
  std::vector<Table> tables;
  std::vector<Name> names;
  std::vector<std::string> filesRead;
  unsigned nextIcon = 1;
};

// Adds one resource, refusing a second one of the same type, name and language.
void addResource(Compiler& c, std::string type, std::string name, unsigned language, Bytes bytes,
                 std::string comment) {
  const std::string key = type + "/" + name + "/" + std::to_string(language);
  if (!c.keys.insert(key).second)
    stop(comment + ": a second resource " + name + " of type " + type + ", language " + std::to_string(language));
  c.resources.push_back(Resource{std::move(type), std::move(name), language, std::move(bytes), std::move(comment)});
}

Table& tableFor(Compiler& c, bool strings, unsigned id, unsigned language) {
  for (Table& t : c.tables)
    if (t.strings == strings && t.id == id && t.language == language) return t;
  c.tables.push_back(Table{strings, id, language, {}, {}});
  return c.tables.back();
}

// Reads a listed file, a plain path inside the list's folder.
Bytes readListedFile(Compiler& c, const std::string& path) {
  const bool plain = all(path, [](char ch) {
    return isUpper(ch) || isLower(ch) || isDigit(ch) || ch == '_' || ch == '.' || ch == '/' || ch == '-';
  });
  bool climbs = false;
  for (const fs::path& part : fs::path(path)) climbs = climbs || part == "..";
  if (path.front() == '/' || climbs || !plain)
    stop("file '" + path + "' must be a plain path inside " + c.folder.string());
  const std::string full = (c.folder / path).string();
  struct stat info;
  if (stat(full.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) stop("file " + full + " does not exist");
  std::ifstream in(full, std::ios::binary);
  if (!in) stop("file " + full + " cannot be read: " + std::strerror(errno));
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) stop("file " + full + " cannot be read");
  c.filesRead.push_back(full);
  if (bytes.empty()) stop(path + " is empty");
  return bytes;
}

void addStringLine(Compiler& c, const Line& line, const std::string& id, unsigned language) {
  if (line.kind != "text" || !isQuoted(line.content) || unquoted(line.content).find('"') != std::string::npos)
    stop("a STRING takes text \"...\"");
  const std::string text = unquoted(line.content);
  if (!all(text, [](char ch) { return ch >= ' ' && ch <= '~'; }))
    stop("string " + id + ": only printable ASCII characters are supported");
  if (isQuoted(id)) stop("a STRING needs an integer identifier");
  const unsigned n = static_cast<unsigned>(std::stoul(id));
  Table& block = tableFor(c, true, n / 16 + 1, language);
  if (block.slots.count(n % 16)) stop("string " + id + " is given twice");
  Bytes stored;
  appendLe16(stored, static_cast<std::uint32_t>(text.size()));
  for (char ch : text) appendLe16(stored, static_cast<std::uint8_t>(ch));
  block.slots[n % 16] = std::move(stored);
}

void addAcceleratorLine(Compiler& c, const Line& line, const std::string& id, unsigned language) {
  if (line.kind != "key") stop("an ACCELERATOR takes key KEY COMMAND FLAGS");
  if (isQuoted(id)) stop("an ACCELERATOR table needs an integer identifier");
  const std::vector<std::string> fields = words(line.content);
  auto isKey = [](const std::string& s) {
    if (s.size() == 3 && s[0] == '"' && s[2] == '"') return s[1] >= '!' && s[1] <= '~';
    return all(s, [](char ch) { return isHexDigit(ch) || ch == 'x'; });
  };
  auto isCommand = [](const std::string& s) { return all(s, [](char ch) { return isHexDigit(ch) || ch == 'x'; }); };
  bool wellFormed = fields.size() >= 2 && isKey(fields[0]) && isCommand(fields[1]);
  for (std::size_t i = 2; wellFormed && i < fields.size(); ++i) wellFormed = all(fields[i], isUpper);
  if (!wellFormed) stop("expected key KEY COMMAND FLAGS, found: key " + line.content);

  static const std::map<std::string, unsigned> flagBits = {
      {"VIRTKEY", 0x01}, {"NOINVERT", 0x02}, {"SHIFT", 0x04}, {"CONTROL", 0x08}, {"ALT", 0x10}};
  unsigned flags = 0;
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const auto bit = flagBits.find(fields[i]);
    if (bit == flagBits.end())
      stop("unknown accelerator flag " + fields[i] + " (VIRTKEY NOINVERT SHIFT CONTROL ALT)");
    flags |= bit->second;
  }
  const bool virtualKey = flags & 0x01;
  if (!virtualKey && (flags & 0x1C)) stop("SHIFT, CONTROL and ALT apply only to a VIRTKEY accelerator");
  unsigned key;
  if (fields[0].front() == '"') {
    const char ch = fields[0][1];
    if (virtualKey && isLower(ch))
      stop("key " + fields[0] + ": a VIRTKEY letter is its upper-case code; write it upper-case");
    key = static_cast<unsigned char>(ch);
  } else {
    key = number(fields[0], maxWord, "key");
  }
  const unsigned command = number(fields[1], maxWord, "command");
  tableFor(c, false, static_cast<unsigned>(std::stoul(id)), language).entries.push_back({flags, key, command});
}

// One icon resource per image of the file, then the group directory.
void addIcon(Compiler& c, const std::string& path, const std::string& id, unsigned language) {
  const Bytes file = readListedFile(c, path);
  std::vector<resource_files::IconFileImage> images;
  std::string error;
  if (!resource_files::readIconFile(file.data(), file.size(), &images, &error)) stop(path + ": " + error);
  if (c.nextIcon + images.size() - 1 > maxWord) stop("too many icon images");
  const auto firstId = static_cast<std::uint16_t>(c.nextIcon);
  Bytes group = resource_files::iconGroupDirectory(images, firstId);
  // The group as the program reads it when it gives the window its icon.
  std::vector<IconGroupEntry> entries;
  if (!parseIconGroup(group.data(), group.size(), &entries, &error) || entries.size() != images.size())
    stop(path + ": the icon group made from it does not read back: " + error);
  for (const resource_files::IconFileImage& image : images) {
    addResource(c, "RT_ICON", std::to_string(c.nextIcon), language, Bytes(image.data, image.data + image.bytes),
                "icon " + std::to_string(c.nextIcon) + " of " + path);
    ++c.nextIcon;
  }
  addResource(c, "RT_GROUP_ICON", id, language, std::move(group), "icon group of " + path);
}

// Gives the identifier of this line its name in the program, once.
void nameResource(Compiler& c, const Line& line, const std::string& type, const std::string& id, int lineNumber) {
  if (line.name == "-") return;
  if (!isIdentifier(line.name))
    stop("name '" + line.name +
         "' must be a C++ identifier (letters, digits and underscores, not starting with a digit), or - for none");
  if (isQuoted(id)) stop("resource " + id + " is found by its name in quotes; give it no NAME (write -)");
  const std::string resource = type + " " + id;
  for (const Name& n : c.names) {
    if (n.name == line.name && n.resource != resource)
      stop("name " + line.name + " is given to " + n.resource + " on line " + std::to_string(n.line) +
           " already");
    if (n.resource == resource && n.name != line.name)
      stop(resource + " is named " + n.name + " on line " + std::to_string(n.line) + " already");
    if (n.name == line.name) return;
  }
  std::string comment = type;
  if (line.kind == "file" || line.kind == "text") comment += " " + line.content;
  c.names.push_back(Name{line.name, resource, static_cast<unsigned>(std::stoul(id)), comment, lineNumber});
}

void compileLine(Compiler& c, const std::string& text, int lineNumber) {
  Line line;
  if (!splitLine(text, &line)) stop("expected TYPE ID NAME LANGUAGE file|text|key|word CONTENT, found: " + text);
  const unsigned language = number(line.language, maxWord, "language");

  // Identifiers: 1..65535, or letters, digits and underscores, stored upper-case.
  std::string id = line.id;
  if (isQuoted(id)) {
    if (!isIdentifier(unquoted(id))) stop("identifier " + id + " must be letters, digits and underscores");
    id = upper(id);
  } else {
    const unsigned n = number(id, maxWord, "identifier");
    if (n == 0) stop("identifier 0 is not allowed");
    id = std::to_string(n);
  }
  std::string type = line.type;
  const bool namedType = isQuoted(type);
  if (namedType) {
    if (!isIdentifier(unquoted(type))) stop("type name " + type + " must be letters, digits and underscores");
    type = upper(type);
  } else if (type != "BITMAP" && type != "ICON" && type != "STRING" && type != "ACCELERATOR") {
    stop("unknown resource type " + type + " (BITMAP, ICON, STRING, ACCELERATOR or a quoted name)");
  }
  nameResource(c, line, type, id, lineNumber);

  if (type == "STRING") {
    addStringLine(c, line, id, language);
  } else if (type == "ACCELERATOR") {
    addAcceleratorLine(c, line, id, language);
  } else if (line.kind == "file") {
    const std::string& path = line.content;
    const std::string comment = type + " " + id + ": " + path;
    std::string error;
    if (type == "ICON") {
      addIcon(c, path, id, language);
    } else if (type == "BITMAP") {
      const Bytes file = readListedFile(c, path);
      if (!resource_files::checkBitmapFile(file.data(), file.size(), &error)) stop(path + ": " + error);
      addResource(c, "RT_BITMAP", id, language,
                  Bytes(file.begin() + resource_files::bitmapFileHeaderSize, file.end()), comment);
    } else if (type == "\"WAVE\"") {
      Bytes file = readListedFile(c, path);
      if (!resource_files::checkWaveFile(file.data(), file.size(), &error)) stop(path + ": " + error);
      addResource(c, type, id, language, std::move(file), comment);
    } else {
      addResource(c, type, id, language, readListedFile(c, path), comment);
    }
  } else if (line.kind == "word" && namedType) {
    const unsigned value = number(line.content, maxWord, "value");
    Bytes stored;
    appendLe16(stored, value);
    addResource(c, type, id, language, std::move(stored), type + " " + id + ": " + std::to_string(value));
  } else {
    stop(type + " does not take " + line.kind);
  }
}

// The string blocks and accelerator tables, as resources of their own.
void addTables(Compiler& c) {
  for (const Table& t : c.tables) {
    Bytes stored;
    if (t.strings) {
      for (unsigned slot = 0; slot < 16; ++slot) {
        const auto s = t.slots.find(slot);
        if (s == t.slots.end())
          appendLe16(stored, 0);
        else
          stored.insert(stored.end(), s->second.begin(), s->second.end());
      }
      const unsigned first = (t.id - 1) * 16;
      addResource(c, "RT_STRING", std::to_string(t.id), t.language, std::move(stored),
                  "STRING block " + std::to_string(t.id) + ": strings " + std::to_string(first) + " to " +
                      std::to_string(first + 15));
    } else {
      for (std::size_t i = 0; i < t.entries.size(); ++i) {
        const Accelerator& a = t.entries[i];
        appendLe16(stored, a.flags | (i + 1 == t.entries.size() ? lastAccelEntry : 0));
        appendLe16(stored, a.key);
        appendLe16(stored, a.command);
        appendLe16(stored, 0);
      }
      addResource(c, "RT_ACCELERATOR", std::to_string(t.id), t.language, std::move(stored),
                  "ACCELERATOR table " + std::to_string(t.id));
    }
  }
}

// The C++ spelling of a resource type or name.
std::string nameExpression(const std::string& s) {
  if (isQuoted(s)) return "{0, L" + s + "}";
  return "{" + s + ", nullptr}";
}

std::string tableSource(const Compiler& c, const std::string& list) {
  std::string out = "// Generated from " + list + " by resembed. Do not edit.\n";
  out += "#include \"platform/win_resource.h\"\n\nnamespace {\n\n";
  std::string entries;
  char hex[8];
  for (std::size_t i = 0; i < c.resources.size(); ++i) {
    const Resource& r = c.resources[i];
    const std::string var = "resource" + std::to_string(i);
    const std::string size = std::to_string(r.bytes.size());
    out += "// " + r.comment + "\nalignas(4) const BYTE " + var + "[" + size + "] = {";
    for (std::size_t k = 0; k < r.bytes.size(); ++k) {
      if (k % 16 == 0) out += "\n    ";
      std::snprintf(hex, sizeof hex, "0x%02x,", r.bytes[k]);
      out += hex;
    }
    out += "\n};\n\n";
    entries += "    {" + nameExpression(r.type) + ", " + nameExpression(r.name) + ", " +
               std::to_string(r.language) + ", " + var + ", " + size + "},\n";
  }
  out += "const ResourceEntry entries[] = {\n" + entries + "};\n\n}  // namespace\n\n";
  out += "const ResourceTable moduleResources = {entries, sizeof entries / sizeof entries[0]};\n";
  return out;
}

std::string idsHeader(const Compiler& c, const std::string& list) {
  std::string out = "// Generated from " + list + " by resembed. Do not edit.\n";
  out += "// The program's names for the integer identifiers of its resources.\n";
  out += "#pragma once\n\n#include \"platform/win_types.h\"\n";
  if (!c.names.empty()) out += "\n";
  for (const Name& n : c.names)
    out += "inline constexpr WORD " + n.name + " = " + std::to_string(n.id) + ";  // " + n.comment + "\n";
  return out;
}

// A path in a depfile: spaces, # and $ escaped as make and ninja read them.
std::string depfilePath(const std::string& path) {
  std::string out;
  for (char ch : path) {
    if (ch == ' ' || ch == '#') out += '\\';
    if (ch == '$') out += '$';
    out += ch;
  }
  return out;
}

std::string depfile(const Compiler& c, const std::string& list, const std::string& target) {
  std::string out = depfilePath(target) + ":";
  std::set<std::string> seen;
  out += " " + depfilePath(list);
  for (const std::string& path : c.filesRead)
    if (seen.insert(path).second) out += " \\\n  " + depfilePath(path);
  return out + "\n";
}

bool readText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes text to path unless it holds that text already. The file appears
// whole or not at all: it is written beside its name and renamed into place.
void writeOutput(const std::string& path, const std::string& text) {
  std::string old;
  if (readText(path, &old) && old == text) return;
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int cause = errno;
    std::remove(temporary.c_str());
    where = path;
    stop(std::string("cannot write: ") + std::strerror(cause));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: resembed LIST TABLE_CPP IDS_HEADER [DEPFILE]\n");
    return 2;
  }
  const std::string list = argv[1];
  where = list;
  std::string text;
  if (!readText(list, &text)) stop("the resource list does not exist");
  std::string lines;
  for (char ch : text)
    if (ch != '\r') lines += ch;

  Compiler c;
  c.folder = fs::path(list).parent_path();
  if (c.folder.empty()) c.folder = ".";
  std::size_t start = 0;
  for (int number = 1; start < lines.size(); ++number) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    start = end + 1;
    std::size_t first = 0;
    while (first < line.size() && isSpace(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    where = list + ":" + std::to_string(number);
    compileLine(c, line, number);
  }
  where = list;
  addTables(c);
  if (c.resources.empty()) stop("lists no resource");

  writeOutput(argv[2], tableSource(c, list));
  writeOutput(argv[3], idsHeader(c, list));
  if (argc == 5) writeOutput(argv[4], depfile(c, list, argv[2]));
  return 0;
}
