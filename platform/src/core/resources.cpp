// The program's resources: its module, the look-up in the compiled-in
// table, and the strings and icons built on it.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "le_bytes.h"
#include "platform/win_base.h"
#include "platform/win_resource.h"
#include "platform/win_user.h"

namespace {

bool nameMatches(const ResourceName& stored, LPCWSTR wanted) {
  if (IS_INTRESOURCE(wanted))
    return !stored.str && stored.id == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(wanted));
  return stored.str && std::wcscmp(stored.str, wanted) == 0;
}

const ResourceEntry* entryOf(HRSRC resource) { return reinterpret_cast<const ResourceEntry*>(resource); }

// The program's own module handle: any distinct non-null value serves, as
// only the platform looks behind it.
int programModule;

// Only the program's own module carries resources.
bool isProgramModule(HMODULE module) { return !module || module == GetModuleHandleW(nullptr); }

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  return moduleName ? nullptr : reinterpret_cast<HMODULE>(&programModule);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!isProgramModule(module) || !name || !type) return nullptr;
  for (std::size_t i = 0; i < moduleResources.count; ++i) {
    const ResourceEntry& e = moduleResources.entries[i];
    if (nameMatches(e.type, type) && nameMatches(e.name, name))
      return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e));
  }
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  return resource ? const_cast<BYTE*>(entryOf(resource)->data) : nullptr;
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? entryOf(resource)->size : 0; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferChars) {
  if (!buffer || bufferChars <= 0) return 0;
  buffer[0] = L'\0';
  // Strings are kept in blocks of 16, block (id / 16) + 1, each string a
  // length word followed by that many UTF-16 code units.
  HRSRC block = FindResourceW(instance, MAKEINTRESOURCEW(static_cast<WORD>(id / 16 + 1)),
                              MAKEINTRESOURCEW(RT_STRING));
  if (!block) return 0;
  const BYTE* p = entryOf(block)->data;
  std::size_t left = entryOf(block)->size;
  for (UINT index = 0; index <= id % 16; ++index) {
    if (left < 2) return 0;
    std::size_t length = readLe16(p);
    p += 2;
    left -= 2;
    if (length * 2 > left) return 0;
    if (index == id % 16) {
      std::size_t copied = std::min(length, static_cast<std::size_t>(bufferChars - 1));
      for (std::size_t k = 0; k < copied; ++k)
        buffer[k] = static_cast<WCHAR>(readLe16(p + 2 * k));
      buffer[copied] = L'\0';
      return static_cast<int>(copied);
    }
    p += length * 2;
    left -= length * 2;
  }
  return 0;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // The icon is its group directory; the desktop gets the images from it.
  return reinterpret_cast<HICON>(FindResourceW(instance, name, MAKEINTRESOURCEW(RT_GROUP_ICON)));
}
