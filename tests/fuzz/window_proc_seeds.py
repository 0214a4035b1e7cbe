#!/usr/bin/env python3
"""Writes the seed sessions of the window-procedure fuzzer into
corpus/window_proc/, in the step format that window_proc_fuzz.cpp reads
(one step byte, then its little-endian arguments). Run it again after
changing that format."""
import os
import struct

(MESSAGE, TAP, DOWN, UP, KEY, QUEUED_KEY, TICK, TICKS, PAINT, TILT, TILT_TEXT, MOVED) = range(12)
VK_RETURN, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN = 0x0D, 0x25, 0x26, 0x27, 0x28
WM_DESTROY, WM_ACTIVATE, WM_CLOSE, WM_SETTINGCHANGE, WM_COMMAND = 0x02, 0x06, 0x10, 0x1A, 0x111


def message(m, w=0, l=0):
    return bytes([MESSAGE]) + struct.pack("<IQq", m, w, l)


def tap(x, y):
    return bytes([TAP]) + struct.pack("<HH", x, y)


def down(x, y):
    return bytes([DOWN]) + struct.pack("<HH", x, y)


def up(x, y):
    return bytes([UP]) + struct.pack("<HH", x, y)


def key(vk):
    return bytes([KEY, vk])


def queued(vk, release=False):
    return bytes([QUEUED_KEY, vk, 0, 1 if release else 0])


def tick(pick=0):
    return bytes([TICK, pick])


def ticks(n):
    """n ticks of the frame timer, in steps of at most 32."""
    out = b""
    while n > 0:
        step = min(n, 32)
        out += bytes([TICKS, step - 1])
        n -= step
    return out


def tilt(milli_g):
    return bytes([TILT]) + struct.pack("<i", milli_g)


def tilt_text(raw):
    return bytes([TILT_TEXT, len(raw)]) + raw


seeds = {
    # Start with a tap, steer both ways, pause and resume with taps below
    # the split row, then Enter ends the program.
    "play_pause_exit": tap(120, 160) + ticks(200) + tilt(300) + ticks(100) + tilt(-300) + ticks(100)
    + tap(120, 400) + ticks(5) + tap(120, 400) + ticks(60) + key(VK_RETURN),
    # A hard tilt loses the ball: the game-over wait and a new game, twice;
    # then pause with an arrow and exit with a tap above the split row.
    "lose_games": key(VK_RIGHT) + tilt(900) + ticks(700) + tilt(0) + ticks(60) + key(VK_UP) + tick()
    + tap(120, 100),
    # Keys through the queue, the keep-awake timer, paints, moves, the
    # shell's messages and a command; WM_DESTROY ends the loop.
    "queue_and_timers": queued(VK_LEFT) + queued(VK_LEFT, True) + tick(200) + tick(200) + bytes([PAINT])
    + bytes([MOVED]) + tick(250) + struct.pack("<Q", 7) + message(WM_SETTINGCHANGE, 0, 0)
    + message(WM_ACTIVATE, 1, 0) + message(WM_ACTIVATE, 0, 0) + message(WM_COMMAND, 40000, 0)
    + queued(VK_DOWN) + ticks(40) + queued(VK_DOWN) + ticks(10) + message(WM_DESTROY),
    # Holding the pointer freezes the game; garbage and extreme readings
    # from the sensor; the window manager's close request.
    "held_pointer_and_bad_sensor": tap(120, 160) + ticks(64) + down(120, 200) + ticks(32) + bytes([PAINT])
    + up(120, 500) + ticks(3) + tap(120, 500) + tilt_text(b"abc\n") + ticks(8)
    + tilt_text(b"99999999999999999999") + ticks(8) + tilt_text(b"") + ticks(8)
    + tilt_text(b" -12 \n") + ticks(8) + tilt(-2147483648) + ticks(40) + message(WM_CLOSE),
    # Keys and releases that do nothing on the title screen, then a release
    # without a press starts the game.
    "title_keys": key(0) + key(VK_RETURN) + key(ord("Q")) + ticks(10) + up(0, 0) + ticks(20)
    + key(VK_LEFT) + ticks(5) + key(VK_RIGHT) + ticks(5),
}

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "window_proc")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
