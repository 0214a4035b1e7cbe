#!/usr/bin/env python3
"""Writes the small seed inputs of the parser fuzzers into corpus/<target>/:
valid images of each format (made here, or cut from the program's own
resources) and a few near misses."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
res = os.path.join(here, "..", "..", "res")


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def dib(width, height, pixel=b"\x10\x20\x30", size_image=0):
    rows = abs(height)
    stride = (width * 3 + 3) // 4 * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size_image, 0, 0, 0, 0)
    row = (pixel * width).ljust(stride, b"\0")
    return header + row * rows


write("dib", "bottom_up_3x2", dib(3, 2))
write("dib", "top_down_1x3", dib(1, -3))
write("dib", "size_image_given", dib(2, 2, size_image=16))
write("dib", "one_row_short", dib(5, 4)[:-1])

wave = open(os.path.join(res, "bounce.wav"), "rb").read()
write("wave", "bounce", wave)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


fmt_stereo8 = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, 8000, 16000, 2, 8))
write("wave", "stereo8_with_list", riff(fmt_stereo8, chunk(b"LIST", b"INFOtest"), chunk(b"data", bytes(range(7)))))
write("wave", "data_before_fmt", riff(chunk(b"data", b"\0\0"), fmt_stereo8))

ico = open(os.path.join(res, "kwomp.ico"), "rb").read()
count = struct.unpack("<H", ico[4:6])[0]
group = struct.pack("<HHH", 0, 1, count)
for i in range(count):
    w, h, c, r, planes, bits, size, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
    group += struct.pack("<BBBBHHIH", w, h, c, r, planes, bits, size, i + 1)
    if bits == 32 and w == 16:
        write("icon", "image_16x16x32", ico[offset:offset + size])
write("icon", "group", group)
write("icon", "group_cut_short", group[:-3])

for name, text in {"integer": b"123\n", "negative": b"-0.5", "matrix": b"1, 0, 0; 0, 1, 0; 0, 0, 1\n",
                   "fraction": b"  .25\t", "too_long": b"9" * 70}.items():
    write("sysfs", name, text)

# The start of the sensor library's own file would tie the seed to a build;
# a minimal ELF header with one loadable segment serves.
elf = bytearray(64 + 56)
elf[0:4] = b"\x7fELF"
elf[4] = 2  # 64-bit
elf[5] = 1  # little-endian
elf[6] = 1
struct.pack_into("<HHIQQQIHHHHHH", elf, 16, 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 64, 0, 0)
struct.pack_into("<IIQQQQQQ", elf, 64, 1, 5, 0, 0, 0, 120, 120, 4096)
write("elf", "one_segment", bytes(elf))
write("elf", "segment_past_end", bytes(elf[:64 + 32]) + struct.pack("<QQQ", 9999, 9999, 4096))

EV_SYN, EV_ABS, SYN_REPORT, SYN_DROPPED = 0, 3, 0, 3


def event(type_, code, value):
    return struct.pack("<qqHHi", 0, 0, type_, code, value)


frame = event(EV_ABS, 0, 120) + event(EV_ABS, 1, -40) + event(EV_SYN, SYN_REPORT, 0)
write("evdev", "two_frames", frame + event(EV_ABS, 0, -7) + event(EV_SYN, SYN_REPORT, 0))
write("evdev", "dropped", event(EV_ABS, 0, 5) + event(EV_SYN, SYN_DROPPED, 0) + frame + frame[:10])
