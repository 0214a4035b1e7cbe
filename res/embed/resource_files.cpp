/*
 * Accepts or refuses the bytes of bitmap, sound and icon files, and builds the directory that ties
 * an icon's images to resource ids. The two check functions and readIconFile work alike: they test
 * the length before reading at fixed offsets, let a platform decoder judge the content, compare
 * header fields with the real byte counts, and leave through fail at the first mismatch. Icon data
 * takes a second step, since the list readIconFile fills is the input of iconGroupDirectory.
 * Nothing is kept between calls, but the list points into the caller's file buffer.
 */
#include "resource_files.h"

#include <cstring>
#include <utility>

#include "platform/bitmap.h"
#include "platform/src/core/icon.h"
#include "platform/src/core/le_bytes.h"
#include "platform/src/audio/wave.h"

namespace resource_files {
namespace {

constexpr std::size_t infoHeaderSize = 40;
constexpr std::size_t bitmapHeadersSize = bitmapFileHeaderSize + infoHeaderSize;
constexpr std::size_t canonicalWaveHeaderSize = 44;
constexpr std::size_t iconHeaderSize = 6;
constexpr std::size_t iconEntrySize = 16;
// Two bytes less than a file entry: the 4-byte file offset gives way to a 2-byte resource id.
constexpr std::size_t groupEntrySize = 14;
constexpr int maxIconSide = 256;
constexpr std::int64_t maxBitmapSide = 65535;

// Always returns false, so a check can refuse with a single return statement. A null error is
// allowed and drops the message.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string str(std::int64_t v) { return std::to_string(v); }

// Bytes per row of a DIB of that width and depth: rows are padded to 4 bytes.
std::uint64_t dibStride(std::uint64_t width, std::uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// The array type admits only four-character literals plus their terminator, which is not compared.
// The caller must already know that four bytes are readable at p.
bool isTag(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

bool checkBitmapFile(const std::uint8_t* data, std::size_t size, std::string* error) {
  // Every fixed-offset read below stays within these 54 bytes, and the subtractions from size
  // cannot wrap.
  if (size < bitmapHeadersSize)
    return fail(error, str(static_cast<std::int64_t>(size)) +
                           " bytes is too short for a bitmap file (54-byte headers)");
  if (data[0] != 'B' || data[1] != 'M') return fail(error, "not a bitmap file (it does not start with \"BM\")");
  const std::uint32_t fileSize = readLe32(data + 2);
  if (fileSize != size)
    return fail(error, "the file header gives " + str(fileSize) + " bytes but the file has " +
                           str(static_cast<std::int64_t>(size)));

  // The resource is the file without its file header: what the program decodes.
  const std::uint8_t* dib = data + bitmapFileHeaderSize;
  const std::size_t dibSize = size - bitmapFileHeaderSize;
  BitmapPixels pixels;
  std::string decodeError;
  // Runs before the remaining field checks, so the decoder's message wins when both would object,
  // and pixels is used only after a successful decode.
  if (!decodeDib(dib, dibSize, &pixels, &decodeError)) return fail(error, decodeError);

  const std::uint32_t pixelsAt = readLe32(data + 10);
  if (pixelsAt != bitmapHeadersSize)
    return fail(error, "the pixels start at byte " + str(pixelsAt) +
                           ", expected 54 (right after the headers: a 24-bit bitmap here has no colour table)");
  if (pixels.width > maxBitmapSide)
    return fail(error, "biWidth is " + str(pixels.width) + ", expected 1 to 65535");
  if (pixels.height > maxBitmapSide)
    return fail(error, "biHeight is " + str(readLe32Signed(dib + 8)) + ", expected 1 to 65535 rows");
  // The decoder lets the image size run short of the bytes that follow; as
  // stored here it counts them all (the rows and anything after them).
  const std::uint32_t sizeImage = readLe32(dib + 20);
  // Used only in the message. The comparison is with pixelBytes, which may be larger: a 128 x 32
  // picture has rows of 384 bytes, 12288 in all, and with two bytes after them biSizeImage must be
  // 12290.
  const std::uint64_t rowBytes = dibStride(static_cast<std::uint64_t>(pixels.width), 24) *
                                 static_cast<std::uint64_t>(pixels.height);
  const std::size_t pixelBytes = size - bitmapHeadersSize;
  // Zero passes because the format lets an uncompressed bitmap leave this field unset.
  if (sizeImage != 0 && sizeImage != pixelBytes)
    return fail(error, "biSizeImage is " + str(sizeImage) + "; the rows take " +
                           str(static_cast<std::int64_t>(rowBytes)) + " bytes and " +
                           str(static_cast<std::int64_t>(pixelBytes)) + " follow the header");
  return true;
}

bool checkWaveFile(const std::uint8_t* data, std::size_t size, std::string* error) {
  WaveSound sound;
  // The result is kept, not acted on at once, because the RIFF size check has to come between the
  // two groups of decoder errors.
  const WaveError decoded = parseWave(data, size, &sound);
  if (decoded == WaveError::TooShort || decoded == WaveError::NotRiff || decoded == WaveError::NotWave)
    return fail(error, std::string("not a RIFF/WAVE file (") + waveErrorText(decoded) + ")");
  // The file is the RIFF chunk and nothing more. Checked before the chunks
  // inside it, whose faults a wrong RIFF size only hides.
  const std::uint32_t riffSize = readLe32(data + 4);
  // The size field leaves out the tag and itself, 8 bytes: a file of 2588 bytes must say 2580.
  if (riffSize != size - 8)
    return fail(error, "the RIFF chunk size is " + str(riffSize) + ", the file holds " +
                           str(static_cast<std::int64_t>(size - 8)));
  if (decoded != WaveError::None) return fail(error, waveErrorText(decoded));

  // A sound the decoder takes holds a fmt and a data chunk, so at least the
  // 44 bytes of the canonical header, whose fields the decoder has read.
  if (!isTag(data + 12, "fmt ") || readLe32(data + 16) != 16)
    return fail(error, "expected a 16-byte \"fmt \" chunk at offset 12");
  // The offset follows from the check above: 12 for the RIFF header, 8 for the chunk header and 16
  // of format data make 36.
  if (!isTag(data + 36, "data")) return fail(error, "expected the \"data\" chunk at offset 36");
  const std::uint32_t byteRate = readLe32(data + 28);
  if (byteRate != sound.samplesPerSec * sound.blockAlign)
    return fail(error, "inconsistent format (rate " + str(sound.samplesPerSec) + ", block align " +
                           str(sound.blockAlign) + ", bytes per second " + str(byteRate) + ")");
  const std::uint32_t dataSize = readLe32(data + 40);
  const std::size_t held = size - canonicalWaveHeaderSize;
  // Equality with held also rules out further chunks after the sound. With 2-byte frames, a
  // 2588-byte file holds 2544 bytes, or 1272 frames.
  if (dataSize != held || dataSize == 0 || dataSize % sound.blockAlign != 0)
    return fail(error, "the data chunk gives " + str(dataSize) + " bytes, the file holds " +
                           str(static_cast<std::int64_t>(held)) + " whole samples' worth");
  return true;
}

// On success each entry's data pointer refers into the given buffer, which must outlive the list.
// A null images only checks the file.
bool readIconFile(const std::uint8_t* data, std::size_t size, std::vector<IconFileImage>* images,
                  std::string* error) {
  if (size < iconHeaderSize)
    return fail(error, str(static_cast<std::int64_t>(size)) + " bytes is too short for an icon file");
  const std::uint16_t reserved = readLe16(data);
  const std::uint16_t type = readLe16(data + 2);
  const std::uint16_t count = readLe16(data + 4);
  if (reserved != 0 || type != 1)
    return fail(error, "not an icon file (reserved " + str(reserved) + ", type " + str(type) + ")");
  if (count == 0) return fail(error, "holds no image");
  const std::size_t directoryEnd = iconHeaderSize + iconEntrySize * count;
  if (size < directoryEnd)
    return fail(error, str(count) + " images need a " + str(static_cast<std::int64_t>(directoryEnd)) +
                           "-byte directory, the file has " + str(static_cast<std::int64_t>(size)) + " bytes");

  // Filled locally and moved out at the end, so a refusal leaves the caller's list untouched.
  std::vector<IconFileImage> read;
  read.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data + iconHeaderSize + iconEntrySize * i;
    const std::string what = "image " + str(static_cast<std::int64_t>(i + 1)) + ": ";
    const int width = e[0] ? e[0] : maxIconSide;
    const int height = e[1] ? e[1] : maxIconSide;
    const std::uint16_t listedBits = readLe16(e + 6);
    const std::uint32_t bytes = readLe32(e + 8);
    const std::uint32_t offset = readLe32(e + 12);
    // The sum is taken in 64 bits because offset and length could wrap in 32 and seem to fit. The
    // 40-byte minimum keeps the header reads below inside the image.
    if (offset < directoryEnd || std::uint64_t{offset} + bytes > size || bytes < infoHeaderSize)
      return fail(error, what + str(bytes) + " bytes at offset " + str(offset) + " do not lie within the " +
                             str(static_cast<std::int64_t>(size)) + "-byte file after its directory");
    const std::uint8_t* image = data + offset;
    // Tested before the header fields, or the PNG signature would be reported as a wrong biSize.
    if (isTag(image, "\x89PNG"))
      return fail(error, what + "is a PNG image; only bitmap icon images are supported");

    const std::uint32_t headerSize = readLe32(image);
    const std::int32_t imageWidth = readLe32Signed(image + 4);
    const std::int32_t imageHeight = readLe32Signed(image + 8);
    const std::uint16_t planes = readLe16(image + 12);
    const std::uint16_t bits = readLe16(image + 14);
    const std::uint32_t compression = readLe32(image + 16);
    const std::uint32_t colours = readLe32(image + 32);
    if (headerSize != infoHeaderSize) return fail(error, what + "biSize is " + str(headerSize) + ", expected 40");
    // A negative height, which marks top-down rows in a DIB, fails here too.
    if (imageWidth != width || imageHeight != 2 * height)
      return fail(error, what + "the directory says " + str(width) + " x " + str(height) + ", the image header " +
                             str(imageWidth) + " x " + str(imageHeight) + " (expected " + str(width) + " x " +
                             str(2 * height) + ": colour rows and mask)");
    if (planes != 1) return fail(error, what + "biPlanes is " + str(planes) + ", expected 1");
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    // A directory depth of 0 counts as unstated; the image header's depth is the one kept.
    if (!knownDepth || (listedBits != 0 && listedBits != bits))
      return fail(error, what + str(bits) + " bits per pixel (the directory says " + str(listedBits) +
                             "); expected 1, 4, 8, 24 or 32");
    if (compression != 0)
      return fail(error, what + "biCompression is " + str(compression) + ", expected 0 (BI_RGB)");
    std::uint64_t paletteEntries = 0;
    if (bits > 8) {
      if (colours != 0)
        return fail(error, what + "a " + str(bits) + "-bit image with a colour table of " + str(colours) +
                               " entries");
    } else {
      // A colour count of 0 means the full palette, so 4 bits give 16 entries; a smaller non-zero
      // count replaces that below.
      paletteEntries = std::uint64_t{1} << bits;
      if (colours > paletteEntries)
        return fail(error, what + "biClrUsed is " + str(colours) + ", more than " +
                               str(static_cast<std::int64_t>(paletteEntries)));
      if (colours != 0) paletteEntries = colours;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // Header, 4 bytes per palette entry, then colour and mask rows, each padded separately. For 32
    // x 32 at 4 bits: 40 + 64 + (16 + 4) * 32 = 744.
    const std::uint64_t expected = infoHeaderSize + 4 * paletteEntries + (dibStride(w, bits) + dibStride(w, 1)) * h;
    if (bytes != expected)
      return fail(error, what + str(bytes) + " bytes, but a " + str(width) + " x " + str(height) + " " + str(bits) +
                             "-bit image with its mask takes " + str(static_cast<std::int64_t>(expected)));
    if (bits == 32) {
      // The decoded pixels are discarded; only the decoder's verdict matters.
      IconPixels pixels;
      std::string decodeError;
      if (!decodeIconImage(image, bytes, &pixels, &decodeError)) return fail(error, what + decodeError);
    }
    read.push_back(IconFileImage{width, height, e[2], e[3], planes, bits, image, bytes});
  }
  if (images) *images = std::move(read);
  return true;
}

// Keeps the order of the list, so the image at index i must be stored under firstId + i. Eight
// images give 6 + 14 * 8 = 118 bytes.
std::vector<std::uint8_t> iconGroupDirectory(const std::vector<IconFileImage>& images, std::uint16_t firstId) {
  std::vector<std::uint8_t> group;
  group.reserve(iconHeaderSize + groupEntrySize * images.size());
  appendLe16(group, 0);
  appendLe16(group, 1);
  appendLe16(group, static_cast<std::uint32_t>(images.size()));
  std::uint32_t id = firstId;
  for (const IconFileImage& image : images) {
    // A side of 256 is stored as 0.
    group.push_back(static_cast<std::uint8_t>(image.width & 0xFF));
    group.push_back(static_cast<std::uint8_t>(image.height & 0xFF));
    group.push_back(image.colourCount);
    group.push_back(image.reserved);
    appendLe16(group, image.planes);
    appendLe16(group, image.bitCount);
    // Narrowing loses nothing for a list from readIconFile, where the length came from a 32-bit
    // field.
    appendLe32(group, static_cast<std::uint32_t>(image.bytes));
    appendLe16(group, id++);
  }
  return group;
}

}  // namespace resource_files
