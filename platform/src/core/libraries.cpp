// LoadLibraryW, GetProcAddressW and FreeLibrary: the program's wide names
// over the loading of posix/library.h.
#include <cstring>

#include "platform/win_base.h"
#include "posix/library.h"
#include "text.h"

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) return nullptr;
  return static_cast<HMODULE>(openLibrary(toUtf8(fileName)));
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) {
  // Names by ordinal (a small integer in place of the pointer) are not supported.
  if (!module || !procName || IS_INTRESOURCE(procName)) return nullptr;
  void* symbol = libraryEntry(static_cast<void*>(module), toUtf8(procName));
  if (!symbol) return nullptr;
  FARPROC entry = nullptr;
  static_assert(sizeof entry == sizeof symbol, "function and object pointers have one size");
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

BOOL FreeLibrary(HMODULE module) { return closeLibrary(static_cast<void*>(module)) ? TRUE : FALSE; }
