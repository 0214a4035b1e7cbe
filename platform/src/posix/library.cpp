// Library loading over dlopen and dlsym, by UTF-8 names (core/libraries.cpp
// gives the program LoadLibraryW, GetProcAddressW and FreeLibrary over it).
//
// A library is looked for by absolute path only: the program's own folder
// first, then the folders the dynamic loader would search (LD_LIBRARY_PATH,
// the program's run paths, the system folders) and those of
// /etc/ld.so.conf. dlopen is never handed a bare name, since an empty or
// relative LD_LIBRARY_PATH entry would then make it look in the current
// directory, and a loaded library's constructors run at once.
#include "library.h"

#include <dlfcn.h>
#include <glob.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "program_path.h"

namespace {

// Limits for reading the loader's configuration.
constexpr std::size_t ldConfigFileLimit = 64 * 1024;
constexpr int ldConfigDepthLimit = 4;
constexpr std::size_t ldConfigFilesLimit = 64;

// The libraries loaded through openLibrary, with their load counts.
struct LoadedLibrary {
  void* handle;
  int count;
};
std::vector<LoadedLibrary> loaded;

LoadedLibrary* findLoaded(void* handle) {
  for (LoadedLibrary& library : loaded) {
    if (library.handle == handle) return &library;
  }
  return nullptr;
}

bool endsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view suffix = name.substr(name.size() - 4);
  static const char dll[] = ".dll";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = suffix[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != dll[i]) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// The folders the dynamic loader searches for this program, in its order.
std::vector<std::string> loaderDirectories() {
  std::vector<std::string> directories;
  void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (!self) return directories;
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> storage(size.dls_size);
    Dl_serinfo* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned int i = 0; i < info->dls_cnt; ++i) {
        if (info->dls_serpath[i].dls_name) directories.emplace_back(info->dls_serpath[i].dls_name);
      }
    }
  }
  dlclose(self);
  return directories;
}

bool readBoundedFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(ldConfigFileLimit, '\0');
  in.read(text->data(), static_cast<std::streamsize>(ldConfigFileLimit));
  text->resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

void collectLdConfig(const std::string& path, int depth, std::size_t* files,
                     std::vector<std::string>* directories) {
  std::string text;
  if (depth > ldConfigDepthLimit || *files >= ldConfigFilesLimit || !readBoundedFile(path, &text)) {
    return;
  }
  ++*files;
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const LdConfig config = parseLdConfig(text, base);
  directories->insert(directories->end(), config.directories.begin(), config.directories.end());
  for (const std::string& pattern : config.includes) {
    glob_t matches{};
    if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
      for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
        collectLdConfig(matches.gl_pathv[i], depth + 1, files, directories);
      }
    }
    globfree(&matches);
  }
}

bool isRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// How much of a library's start is read to find its program headers.
constexpr std::size_t elfHeadLimit = 64 * 1024;

// Whether the file is an ELF object whose segments are all in it.
bool isWholeElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff fileSize = in.tellg();
  if (fileSize <= 0) return false;
  std::vector<unsigned char> head(std::min<std::size_t>(static_cast<std::size_t>(fileSize), elfHeadLimit));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  return in.gcount() == static_cast<std::streamsize>(head.size()) &&
         elfSegmentsInFile(head.data(), head.size(), static_cast<std::uint64_t>(fileSize));
}

}  // namespace

bool elfSegmentsInFile(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize) {
  using Header = ElfW(Ehdr);
  using Segment = ElfW(Phdr);
  constexpr unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  Header header;
  if (!bytes || size < sizeof header) return false;
  std::memcpy(&header, bytes, sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != nativeClass ||
      header.e_phentsize != sizeof(Segment) || header.e_phnum == 0) {
    return false;
  }
  const std::uint64_t tableEnd =
      static_cast<std::uint64_t>(header.e_phoff) + std::uint64_t{header.e_phnum} * sizeof(Segment);
  if (header.e_phoff > size || tableEnd > size) return false;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Segment segment;
    std::memcpy(&segment, bytes + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) return false;
  }
  return true;
}

bool libraryFileName(std::string_view requested, std::string* fileName) {
  if (requested.empty() || requested == "." || requested == "..") return false;
  for (char c : requested) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  if (endsWithDll(requested)) {
    if (requested.size() == 4) return false;  // ".dll" names nothing
    *fileName = std::string(requested.substr(0, requested.size() - 4)) + ".so";
  } else if (requested.find('.') == std::string_view::npos) {
    *fileName = std::string(requested) + ".so";
  } else {
    *fileName = std::string(requested);
  }
  return true;
}

std::vector<std::string> librarySearchPath(const std::string& programDirectory,
                                           const std::vector<std::string>& systemDirectories) {
  std::vector<std::string> path;
  auto add = [&path](std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty() || directory.front() != '/') return;
    if (std::find(path.begin(), path.end(), directory) == path.end()) path.push_back(directory);
  };
  add(programDirectory);
  for (const std::string& directory : systemDirectories) add(directory);
  return path;
}

LdConfig parseLdConfig(std::string_view text, const std::string& baseDirectory) {
  LdConfig config;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const std::string item = trimmed(line);
    if (item.empty()) continue;
    const std::size_t blank = item.find_first_of(" \t");
    const std::string word = item.substr(0, blank);
    if (word == "include" && blank != std::string::npos) {
      std::string rest = trimmed(std::string_view(item).substr(blank));
      std::size_t at = 0;
      while (at < rest.size()) {
        std::size_t next = rest.find_first_of(" \t", at);
        if (next == std::string::npos) next = rest.size();
        std::string pattern = rest.substr(at, next - at);
        if (!pattern.empty()) {
          config.includes.push_back(pattern.front() == '/' ? pattern
                                                           : baseDirectory + "/" + pattern);
        }
        at = next + 1;
      }
    } else if (word != "hwcap" && blank == std::string::npos) {
      // An old-style "DIR=TYPE" entry names DIR.
      const std::size_t equals = word.find('=');
      config.directories.push_back(word.substr(0, equals));
    }
  }
  return config;
}

void* openLibrary(std::string_view requested) {
  std::string name;
  if (!libraryFileName(requested, &name)) return nullptr;
  std::vector<std::string> system = loaderDirectories();
  std::size_t files = 0;
  collectLdConfig("/etc/ld.so.conf", 0, &files, &system);
  for (const std::string& directory : librarySearchPath(programDirectory(), system)) {
    const std::string candidate = directory + "/" + name;
    if (!isRegularFile(candidate) || !isWholeElfFile(candidate)) continue;
    // A file that is not a loadable library for this program (another
    // architecture, missing symbols, cut off) does not stop the search.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    if (LoadedLibrary* known = findLoaded(handle)) {
      ++known->count;
    } else {
      loaded.push_back(LoadedLibrary{handle, 1});
    }
    return handle;
  }
  return nullptr;
}

void* libraryEntry(void* library, const std::string& name) {
  // Only libraries from openLibrary have entry points here.
  if (!library || name.empty() || !findLoaded(library)) return nullptr;
  void* symbol = dlsym(library, name.c_str());
  if (!symbol) return nullptr;
  // dlsym also finds what the library's dependencies define (malloc from
  // the C library); an entry point of the library is one it defines itself.
  link_map* self = nullptr;
  link_map* owner = nullptr;
  Dl_info info;
  if (dlinfo(library, RTLD_DI_LINKMAP, &self) != 0 ||
      !dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != self) {
    return nullptr;
  }
  return symbol;
}

bool closeLibrary(void* library) {
  LoadedLibrary* known = findLoaded(library);
  if (!known) return false;
  dlclose(known->handle);
  if (--known->count == 0) {
    loaded.erase(loaded.begin() + (known - loaded.data()));
  }
  return true;
}
