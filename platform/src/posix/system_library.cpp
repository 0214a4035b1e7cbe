#include "system_library.h"

#include <dlfcn.h>

#include "program_path.h"

void* loadSystemLibrary(const char* soname, std::initializer_list<LibraryCall> calls) {
  // NOTE: by its soname alone, so only what the loader's search finds (an
  // installed library) is loaded, and local, so that none of its symbols
  // stands in for another's.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  for (const LibraryCall& call : calls) {
    *call.slot = dlsym(library, call.symbol);
    if (!*call.slot) {
      // No slot keeps an address into the library let go.
      for (const LibraryCall& filled : calls) *filled.slot = nullptr;
      dlclose(library);
      return nullptr;
    }
  }
  return library;
}

void* programModuleSymbol(const char* fileName, const char* symbol, std::string* error) {
  const std::string folder = programDirectory();
  if (folder.empty()) {
    if (error) *error = "the program's own folder is not known";
    return nullptr;
  }
  const std::string path = folder + (folder == "/" ? "" : "/") + fileName;
  // NOTE: local, so that what the module defines stands in for nothing of
  // the program's or of another library's; what it takes from the program
  // (the calls of its posix room) the program exports.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* address = module ? dlsym(module, symbol) : nullptr;
  if (!address) {
    const char* why = dlerror();
    if (error) *error = why ? why : path + " has no " + symbol;
    if (module) dlclose(module);
  }
  return address;
}
