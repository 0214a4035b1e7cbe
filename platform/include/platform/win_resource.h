// Resources of a module: read-only data found by type and name.
//
// What the program relies on from this: FindResourceW finds a resource by
// integer or string name and by integer or string type (language 1033), and
// LoadResource/LockResource/SizeofResource give its bytes, which live as long
// as the module. The program's resources are compiled into it as a table,
// moduleResources, which the program itself defines.
#pragma once

#include "platform/win_types.h"

// Standard resource types.
constexpr WORD RT_BITMAP = 2;
constexpr WORD RT_ICON = 3;
constexpr WORD RT_STRING = 6;
constexpr WORD RT_ACCELERATOR = 9;
constexpr WORD RT_GROUP_ICON = 14;

constexpr WORD LANG_ENGLISH_US = 1033;

// One resource of the table. A type or name is either an integer (id != 0,
// str null) or a string (str set).
struct ResourceName {
  WORD id;
  LPCWSTR str;
};
struct ResourceEntry {
  ResourceName type;
  ResourceName name;
  WORD language;
  const BYTE* data;
  DWORD size;
};
struct ResourceTable {
  const ResourceEntry* entries;
  std::size_t count;
};

// The program's own resources, defined by the program.
extern const ResourceTable moduleResources;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
