// Accelerator tables: loading one from the resources, and turning a key
// message that matches an entry into the entry's WM_COMMAND.
#include <cstddef>

#include "le_bytes.h"
#include "platform/win_resource.h"
#include "platform/win_user.h"

namespace {

// One entry of an accelerator table as stored: flags, key, command, padding.
struct StoredAccel {
  WORD flags;
  WORD key;
  WORD command;
};
constexpr WORD lastAccelEntry = 0x80;
constexpr std::size_t storedAccelSize = 8;

StoredAccel readAccel(const BYTE* p) { return StoredAccel{readLe16(p), readLe16(p + 2), readLe16(p + 4)}; }

}  // namespace

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  HRSRC table = FindResourceW(instance, name, MAKEINTRESOURCEW(RT_ACCELERATOR));
  const DWORD size = SizeofResource(instance, table);
  if (!table || size < storedAccelSize || size % storedAccelSize != 0) return nullptr;
  return reinterpret_cast<HACCEL>(table);
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
  if (!hwnd || !table || !msg) return 0;
  if (msg->message != WM_KEYDOWN) return 0;
  const ResourceEntry* entry = reinterpret_cast<const ResourceEntry*>(table);
  bool control = GetKeyState(VK_CONTROL) < 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool alt = GetKeyState(VK_MENU) < 0;
  for (std::size_t offset = 0; offset + storedAccelSize <= entry->size; offset += storedAccelSize) {
    StoredAccel a = readAccel(entry->data + offset);
    // Only virtual-key entries can match: no character message ever arrives.
    bool matches = (a.flags & FVIRTKEY) && a.key == msg->wParam && control == ((a.flags & FCONTROL) != 0) &&
                   shift == ((a.flags & FSHIFT) != 0) && alt == ((a.flags & FALT) != 0);
    if (matches) {
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.command, 1), 0);
      return 1;
    }
    if (a.flags & lastAccelEntry) break;
  }
  return 0;
}
