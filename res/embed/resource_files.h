// The files res/ keeps (.bmp, .wav, .ico), read as a resource compiler reads
// them: what each stores in the program, checked first by the platform's own
// decoders (decodeDib, parseWave, decodeIconImage, parseIconGroup: what they
// refuse, the game could not use) and then for the stored form the
// resource list promises (file headers that agree with the file, a
// canonical sound, icon images whose sizes add up). Pure functions over the
// file's bytes; a refusal says what is wrong, without the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace resource_files {

// A 24-bit .bmp file: its 14-byte file header, then the DIB that a BITMAP
// resource stores. True when the file is one the program's bitmap decoder
// takes and whose headers agree with its size.
bool checkBitmapFile(const std::uint8_t* data, std::size_t size, std::string* error);
constexpr std::size_t bitmapFileHeaderSize = 14;

// A RIFF/WAVE file that the program's sound decoder takes, in the canonical
// 44-byte-header layout, its data chunk filling the rest of the file with
// whole frames, and bytes per second that agree with the format.
bool checkWaveFile(const std::uint8_t* data, std::size_t size, std::string* error);

// One image of an icon file: the directory's entry, checked against the
// image's own header, and where the image's bytes lie in the file.
struct IconFileImage {
  int width;  // 1 to 256 (a stored 0 means 256)
  int height;
  std::uint8_t colourCount;
  std::uint8_t reserved;
  std::uint16_t planes;    // from the image's header: 1
  std::uint16_t bitCount;  // from the image's header: 1, 4, 8, 24 or 32
  const std::uint8_t* data;
  std::size_t bytes;
};

// Reads an icon file (.ico): a 6-byte header (reserved 0, type 1, image
// count), a 16-byte directory entry per image (width, height, colour count,
// reserved, planes, bits per pixel, byte count, offset), then the images,
// each a BITMAPINFOHEADER of double height, the colour rows and the 1-bit
// AND mask. Every image is checked: it lies in the file after the
// directory, is not a PNG, its header agrees with its entry, and its byte
// count is exactly what its size and depth take; a 32-bit image also
// decodes as the program decodes the window's icon. Image n in messages
// counts from 1.
bool readIconFile(const std::uint8_t* data, std::size_t size, std::vector<IconFileImage>* images,
                  std::string* error);

// The group directory an ICON resource stores for the images of an icon
// file, numbered firstId, firstId + 1, ...: a 6-byte header and 14 bytes per
// image (width, height, colour count, reserved, planes, bits, bytes, id).
std::vector<std::uint8_t> iconGroupDirectory(const std::vector<IconFileImage>& images, std::uint16_t firstId);

}  // namespace resource_files
