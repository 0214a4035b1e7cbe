#include "system_library.h"

#include <dlfcn.h>

void* loadSystemLibrary(const char* soname, std::initializer_list<LibraryEntry> entries) {
  // NOTE: by its soname alone, so only what the loader's search finds (an
  // installed library) is loaded, and local, so that none of its symbols
  // stands in for another's.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  for (const LibraryEntry& entry : entries) {
    *entry.slot = dlsym(library, entry.symbol);
    if (!*entry.slot) {
      // No slot keeps an address into the library let go.
      for (const LibraryEntry& filled : entries) *filled.slot = nullptr;
      dlclose(library);
      return nullptr;
    }
  }
  return library;
}
