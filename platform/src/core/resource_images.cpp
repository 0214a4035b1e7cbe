// Bitmap and icon resources of the program as pixels: the look-up in the
// resource table joined to the pure decoders of dib.cpp and icon.cpp.
#include "resource_images.h"

#include <cstdint>
#include <string>
#include <utility>

#include "icon.h"
#include "platform/bitmap.h"
#include "platform/win_resource.h"
#include "posix/output.h"

namespace {

// A resource name for messages: the identifier or the name's ASCII text.
std::string describe(LPCWSTR name) {
  if (!name) return "(none)";
  // An integer id travels in the pointer value itself, so it has to be caught here, before the
  // loop below would read it as an address.
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<std::uintptr_t>(name));
  std::string s = "\"";
  // The size test counts the opening quote, so at most 63 characters of the name are shown.
  // Anything outside printable ASCII becomes a question mark.
  for (LPCWSTR p = name; *p && s.size() < 64; ++p) s += (*p >= 0x20 && *p < 0x7F) ? static_cast<char>(*p) : '?';
  return s + "\"";
}

}  // namespace

bool LoadBitmapPixels(HMODULE module, LPCWSTR name, BitmapPixels* out) {
  HRSRC resource = FindResourceW(module, name, MAKEINTRESOURCEW(RT_BITMAP));
  if (!resource) {
    writeError("bitmap resource %s: not found\n", describe(name).c_str());
    return false;
  }
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  std::string error;
  if (!decodeDib(data, SizeofResource(module, resource), out, &error)) {
    writeError("bitmap resource %s: %s\n", describe(name).c_str(), error.c_str());
    return false;
  }
  return true;
}

// The handle is the group's resource entry under another type, as LoadIconW made it, so a cast
// back is enough to reach the directory bytes. An unreadable directory gives an empty list, while
// a bad image costs only itself.
std::vector<IconPixels> iconImages(HICON icon) {
  HRSRC group = reinterpret_cast<HRSRC>(icon);
  if (!group) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
  std::vector<IconGroupEntry> entries;
  std::string error;
  if (!parseIconGroup(data, SizeofResource(nullptr, group), &entries, &error)) {
    writeError("icon: %s\n", error.c_str());
    return {};
  }
  std::vector<IconPixels> result;
  for (const IconGroupEntry& entry : entries) {
    // Images of another depth are passed over without a message, since they are no error.
    if (entry.bitCount != 32) continue;
    HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(RT_ICON));
    if (!image) {
      writeError("icon: image %u of the group is missing\n", static_cast<unsigned>(entry.id));
      continue;
    }
    IconPixels pixels;
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, image)));
    if (!decodeIconImage(bytes, SizeofResource(nullptr, image), &pixels, &error)) {
      writeError("icon: image %u: %s\n", static_cast<unsigned>(entry.id), error.c_str());
      continue;
    }
    // The directory and the image each state a size. An image whose own size disagrees is left
    // out, so a caller never gets pixels of a size other than the one listed.
    if (pixels.width != entry.width || pixels.height != entry.height) {
      writeError("icon: image %u is %d x %d, the group says %d x %d\n",
                   static_cast<unsigned>(entry.id), pixels.width, pixels.height, entry.width, entry.height);
      continue;
    }
    result.push_back(std::move(pixels));
  }
  return result;
}
