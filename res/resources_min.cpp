// The program's resources until the full table is generated from res/:
// the window-class name and the accelerator table.
#include "platform/win_resource.h"

namespace {

// String block 1 (strings 0 to 15): only string 2 is set.
const BYTE stringBlock1[] = {
    0, 0, 0, 0,  // strings 0 and 1: empty
    7, 0, 'V', 0, 'E', 0, 'S', 0, 'K', 0, 'T', 0, 'R', 0, 'O', 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Ctrl+A -> 40002, Ctrl+Q -> 40000 (the last entry).
const BYTE accelerators2[] = {
    0x0B, 0x00, 0x41, 0x00, 0x42, 0x9C, 0x00, 0x00,
    0x8B, 0x00, 0x51, 0x00, 0x40, 0x9C, 0x00, 0x00,
};

const ResourceEntry entries[] = {
    {{RT_STRING, nullptr}, {1, nullptr}, LANG_ENGLISH_US, stringBlock1, sizeof stringBlock1},
    {{RT_ACCELERATOR, nullptr}, {2, nullptr}, LANG_ENGLISH_US, accelerators2, sizeof accelerators2},
};

}  // namespace

const ResourceTable moduleResources = {entries, sizeof entries / sizeof entries[0]};
