// Sound playback.
//
// What the program relies on from this: PlaySoundW(name, module,
// SND_RESOURCE | SND_ASYNC) finds the "WAVE" resource of that name in the
// module, starts it and returns at once; a new sound cuts off the one still
// playing; where there is no sound device the call is silent and harmless.
#pragma once

#include "platform/win_types.h"

constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_PURGE = 0x0040;
constexpr DWORD SND_RESOURCE = 0x00040004;

BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
