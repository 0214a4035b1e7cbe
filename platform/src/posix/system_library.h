// Libraries of the system loaded at run time, by their sonames, for the few
// calls a room of platform/ makes of them through a table of its own: the
// program is not linked with them, so they are in the process only once the
// path that uses them has been taken, and the program runs where they are
// missing.
#pragma once

#include <initializer_list>

struct LibraryEntry {
  const char* symbol;
  void** slot;  // where its address goes
};

// The entry for `symbol` into `slot`, which must have the symbol's type:
// libraryEntry<decltype(&snd_pcm_open)>("snd_pcm_open", calls.pcmOpen).
template <typename Function>
LibraryEntry libraryEntry(const char* symbol, Function& slot) {
  return LibraryEntry{symbol, reinterpret_cast<void**>(&slot)};
}

// Loads the installed library `soname` (as the dynamic loader finds it) and
// fills every slot. Null when it is missing or lacks any of the entries: the
// slots are then all null, and the library is let go. A library loaded
// here stays for the life of the process, as the process-wide state of most
// (their threads, their logs, the libraries they load) asks.
void* loadSystemLibrary(const char* soname, std::initializer_list<LibraryEntry> entries);
