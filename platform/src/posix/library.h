// Library loading: the libraries the program names are looked for by
// absolute path only, in its own folder first, then where the dynamic loader
// would look; and the pure parts of that: which file a library name stands
// for, which folders are searched for it, in order, and which files are
// whole libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The file a requested library name stands for: "NAME.dll" (any case of
// the suffix) is NAME.so, a name without a dot gets ".so", any other name is
// taken as it is. False for names that could reach another folder or are
// not plain file names: empty, containing '/' or '\', "." and "..",
// control characters.
bool libraryFileName(std::string_view requested, std::string* fileName);

// The folders searched, in order: the program's own folder, then the system
// folders as given. Only absolute folders are kept (an empty or relative
// entry would mean the current directory), each once, without trailing '/'.
std::vector<std::string> librarySearchPath(const std::string& programDirectory,
                                           const std::vector<std::string>& systemDirectories);

// The folders that /etc/ld.so.conf-style text lists, and the patterns of its
// "include" lines (relative patterns made relative to baseDirectory).
// Comments (#...), blank lines and other directives are skipped.
struct LdConfig {
  std::vector<std::string> directories;
  std::vector<std::string> includes;
};
LdConfig parseLdConfig(std::string_view text, const std::string& baseDirectory);

// Whether bytes, the first size bytes of a file of fileSize bytes, begin an
// ELF object of this machine's class whose program headers lie within
// bytes and whose loadable segments all lie within the file. The loader
// maps a cut-off file's segments past its end and the process then dies of
// SIGBUS when they are touched, so such a file is refused before dlopen.
bool elfSegmentsInFile(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize);

// Loads the library a name stands for (libraryFileName) from the first
// folder of the search path that holds a whole ELF library of that name
// that loads; its handle, or null. Each load of one library counts.
void* openLibrary(std::string_view requested);

// The address of an entry point that the library loaded by openLibrary
// defines itself (not one of its dependencies); null when it has none.
void* libraryEntry(void* library, const std::string& name);

// Takes back one load of a library loaded by openLibrary; false for a
// handle that is not one.
bool closeLibrary(void* library);
