// The WAVE parser: which images it takes, what it reads from them, and that
// it never reads outside the bytes it is given.
#include "platform/src/audio/wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/src/core/le_bytes.h"
#include "platform/win_base.h"
#include "platform/win_resource.h"
#include "res/resource_ids.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putId(Bytes* b, const char* id) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(id[i]));
}

Bytes chunk(const char* id, const Bytes& body) {
  Bytes c;
  putId(&c, id);
  appendLe32(c, static_cast<std::uint32_t>(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  if (body.size() % 2) c.push_back(0);
  return c;
}

struct Format {
  std::uint32_t tag = 1;
  std::uint32_t channels = 1;
  std::uint32_t rate = 11025;
  std::uint32_t bits = 16;
  std::uint32_t blockAlign = 2;
  std::size_t extraBytes = 0;  // bytes after the 16 (cbSize and beyond)
};

Bytes fmtBody(const Format& f) {
  Bytes b;
  appendLe16(b, f.tag);
  appendLe16(b, f.channels);
  appendLe32(b, f.rate);
  appendLe32(b, f.rate * f.blockAlign);
  appendLe16(b, f.blockAlign);
  appendLe16(b, f.bits);
  b.resize(b.size() + f.extraBytes, 0);
  return b;
}

Bytes samples(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

// A RIFF/WAVE image of the given chunks, with its RIFF length right.
Bytes riff(std::initializer_list<Bytes> chunks) {
  Bytes w;
  putId(&w, "RIFF");
  appendLe32(w, 0);
  putId(&w, "WAVE");
  for (const Bytes& c : chunks) w.insert(w.end(), c.begin(), c.end());
  putLe32(w, 4, static_cast<std::uint32_t>(w.size() - 8));
  return w;
}

// The canonical 44-byte-header layout of the bounce: 11025 Hz mono 16-bit, 1272 samples.
Bytes canonical() { return riff({chunk("fmt ", fmtBody({})), chunk("data", samples(2544))}); }

// Parses a heap copy of exactly the image's bytes, so that a read past its
// end is a read past an allocation (caught by the address sanitizer).
WaveError parse(const Bytes& image, WaveSound* out, std::size_t size) {
  std::vector<std::uint8_t> exact(image.begin(), image.begin() + static_cast<long>(size));
  WaveError e = parseWave(exact.data(), exact.size(), out);
  // The samples are reported inside the copy; move them to the image.
  if (e == WaveError::None && out->samples) out->samples = image.data() + (out->samples - exact.data());
  return e;
}
WaveError parse(const Bytes& image, WaveSound* out) { return parse(image, out, image.size()); }

TEST(WaveParser, ReadsTheCanonicalLayout) {
  const Bytes image = canonical();
  ASSERT_EQ(image.size(), 2588u);
  WaveSound s;
  ASSERT_EQ(parse(image, &s), WaveError::None);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.samplesPerSec, 11025u);
  EXPECT_EQ(s.bitsPerSample, 16);
  EXPECT_EQ(s.blockAlign, 2);
  EXPECT_EQ(s.frames, 1272u);
  EXPECT_EQ(s.samples, image.data() + 44);
}

TEST(WaveParser, ReadsEveryFormatItTakes) {
  struct Case {
    std::uint32_t channels, bits, rate, dataBytes, frames;
  };
  for (const Case& c : {Case{1, 8, 8000, 100, 100}, Case{2, 8, 22050, 100, 50}, Case{1, 16, 44100, 100, 50},
                        Case{2, 16, 48000, 100, 25}, Case{2, 16, 1000, 103, 25}, Case{1, 16, 192000, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.rate << " Hz, "
                                    << c.dataBytes << " data bytes");
    Format f;
    f.channels = c.channels;
    f.bits = c.bits;
    f.rate = c.rate;
    f.blockAlign = c.channels * c.bits / 8;
    const Bytes image = riff({chunk("fmt ", fmtBody(f)), chunk("data", samples(c.dataBytes))});
    WaveSound s;
    ASSERT_EQ(parse(image, &s), WaveError::None);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.bitsPerSample, c.bits);
    EXPECT_EQ(s.samplesPerSec, c.rate);
    EXPECT_EQ(s.frames, c.frames);  // a trailing partial frame is left out
  }
}

TEST(WaveParser, SkipsUnknownChunksAndHonoursPadBytes) {
  Format extended;
  extended.extraBytes = 2;  // cbSize = 0, as many writers add
  // An odd-sized LIST chunk (with its pad byte) before fmt, a fact chunk and
  // an odd-sized cue chunk between fmt and data, and junk after data.
  const Bytes image =
      riff({chunk("LIST", samples(13)), chunk("fmt ", fmtBody(extended)), chunk("fact", samples(4)),
            chunk("cue ", samples(7)), chunk("data", samples(40)), chunk("junk", samples(9))});
  WaveSound s;
  ASSERT_EQ(parse(image, &s), WaveError::None);
  EXPECT_EQ(s.frames, 20u);
  const std::size_t dataOffset = 12 + (8 + 14) + (8 + 18) + (8 + 4) + (8 + 8) + 8;
  EXPECT_EQ(s.samples, image.data() + dataOffset);
  EXPECT_EQ(std::memcmp(s.samples, samples(40).data(), 40), 0);
}

TEST(WaveParser, IgnoresBytesAfterTheRiffChunkAndAMissingFinalPadByte) {
  Bytes padded = canonical();
  padded.insert(padded.end(), {0, 0, 0, 0});  // alignment a resource compiler may add
  WaveSound s;
  EXPECT_EQ(parse(padded, &s), WaveError::None);
  EXPECT_EQ(s.frames, 1272u);

  // An odd data chunk at the very end whose pad byte the writer left off.
  Format f8;
  f8.bits = 8;
  f8.blockAlign = 1;
  Bytes odd = riff({chunk("fmt ", fmtBody(f8)), chunk("data", samples(5))});
  odd.pop_back();
  putLe32(odd, 4, static_cast<std::uint32_t>(odd.size() - 8));
  ASSERT_EQ(parse(odd, &s), WaveError::None);
  EXPECT_EQ(s.frames, 5u);
}

TEST(WaveParser, RejectsMalformedImages) {
  Format f;
  const Bytes fmt = chunk("fmt ", fmtBody(f));
  const Bytes data = chunk("data", samples(8));
  auto withFormat = [&](auto change) {
    Format g;
    change(g);
    return riff({chunk("fmt ", fmtBody(g)), data});
  };
  auto patched = [](Bytes b, std::size_t offset, std::uint32_t v) {
    putLe32(b, offset, v);
    return b;
  };
  const Bytes good = riff({fmt, data});
  Bytes notRiff = good;
  notRiff[0] = 'X';
  Bytes notWave = good;
  notWave[8] = 'A';
  Bytes shortFmt = chunk("fmt ", fmtBody(f));
  shortFmt.resize(8 + 14);
  putLe32(shortFmt, 4, 14);

  struct Case {
    const char* what;
    Bytes image;
    WaveError error;
  };
  const Case cases[] = {
      {"empty", {}, WaveError::TooShort},
      {"11 bytes", Bytes(good.begin(), good.begin() + 11), WaveError::TooShort},
      {"not RIFF", notRiff, WaveError::NotRiff},
      {"not WAVE", notWave, WaveError::NotWave},
      {"RIFF length one past the end", patched(good, 4, static_cast<std::uint32_t>(good.size() - 7)),
       WaveError::RiffOutOfBounds},
      {"RIFF length huge", patched(good, 4, 0xFFFFFFFFu), WaveError::RiffOutOfBounds},
      {"RIFF length below the form type", patched(good, 4, 3), WaveError::RiffOutOfBounds},
      {"data length one past the RIFF chunk", patched(good, 40, 9), WaveError::ChunkOutOfBounds},
      {"data length huge", patched(good, 40, 0xFFFFFFF8u), WaveError::ChunkOutOfBounds},
      {"fmt length past the RIFF chunk", patched(good, 16, 0x7FFFFFFFu), WaveError::ChunkOutOfBounds},
      {"fmt of 14 bytes", riff({shortFmt, data}), WaveError::FormatTooShort},
      {"two fmt chunks", riff({fmt, fmt, data}), WaveError::DuplicateFormat},
      {"data before fmt", riff({data, fmt}), WaveError::DataBeforeFormat},
      {"no fmt", riff({chunk("LIST", samples(4))}), WaveError::NoFormat},
      {"nothing after the form type", riff({}), WaveError::NoFormat},
      {"no data", riff({fmt, chunk("LIST", samples(4))}), WaveError::NoData},
      {"float samples", withFormat([](Format& g) { g.tag = 3; }), WaveError::NotPcm},
      {"extensible format", withFormat([](Format& g) {
         g.tag = 0xFFFE;
         g.extraBytes = 24;
       }),
       WaveError::NotPcm},
      {"no channels", withFormat([](Format& g) {
         g.channels = 0;
         g.blockAlign = 0;
       }),
       WaveError::BadChannels},
      {"three channels", withFormat([](Format& g) {
         g.channels = 3;
         g.blockAlign = 6;
       }),
       WaveError::BadChannels},
      {"24 bits", withFormat([](Format& g) {
         g.bits = 24;
         g.blockAlign = 3;
       }),
       WaveError::BadBits},
      {"12 bits", withFormat([](Format& g) { g.bits = 12; }), WaveError::BadBits},
      {"block align 4 for mono 16-bit", withFormat([](Format& g) { g.blockAlign = 4; }),
       WaveError::BadBlockAlign},
      {"block align 0", withFormat([](Format& g) { g.blockAlign = 0; }), WaveError::BadBlockAlign},
      {"rate 0", withFormat([](Format& g) { g.rate = 0; }), WaveError::BadRate},
      {"rate 999", withFormat([](Format& g) { g.rate = 999; }), WaveError::BadRate},
      {"rate 192001", withFormat([](Format& g) { g.rate = 192001; }), WaveError::BadRate},
  };
  for (const Case& c : cases) {
    WaveSound s;
    s.frames = 12345;
    EXPECT_EQ(parse(c.image, &s), c.error) << c.what << ": " << waveErrorText(parse(c.image, &s));
    EXPECT_EQ(s.frames, 12345u) << c.what << ": the result was touched";
  }
}

// No prefix of a valid image is taken (its data chunk claims more than the
// prefix holds), and wherever a length field of the image says, what is
// taken lies inside the bytes.
TEST(WaveParser, NeverReportsSamplesOutsideTheBytes) {
  const Bytes image =
      riff({chunk("LIST", samples(5)), chunk("fmt ", fmtBody({})), chunk("data", samples(64))});
  for (std::size_t size = 0; size < image.size(); ++size) {
    WaveSound s;
    EXPECT_NE(parse(image, &s, size), WaveError::None) << "prefix of " << size << " bytes";
  }
  const std::size_t lengthFields[] = {4, 16, 30, 54};  // RIFF, LIST, fmt, data
  for (std::size_t field : lengthFields) {
    for (std::uint32_t v = 0; v < 200; ++v) {
      Bytes changed = image;
      putLe32(changed, field, v);
      WaveSound s;
      if (parse(changed, &s) != WaveError::None) continue;
      EXPECT_GE(s.samples, changed.data() + 12) << "field " << field << " = " << v;
      EXPECT_LE(s.samples + s.frames * s.blockAlign, changed.data() + changed.size())
          << "field " << field << " = " << v;
    }
  }
}

TEST(WaveParser, TakesTheProgramsBounceSound) {
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(bounceSoundId), L"WAVE");
  ASSERT_NE(resource, nullptr);
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(self, resource)));
  WaveSound s;
  ASSERT_EQ(parseWave(data, SizeofResource(self, resource), &s), WaveError::None);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.samplesPerSec, 11025u);
  EXPECT_EQ(s.bitsPerSample, 16);
  EXPECT_EQ(s.frames, 1272u);
}

}  // namespace
