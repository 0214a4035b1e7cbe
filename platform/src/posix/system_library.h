// Libraries loaded at run time: libraries of the system, by their sonames,
// for the few calls a room of platform/ makes of them through a table of its
// own, and the program's own modules, from its own folder. The program is
// not linked with them, so they are in the process only once the path that
// uses them has been taken, and the program runs where they are missing.
#pragma once

#include <initializer_list>
#include <string>

struct LibraryCall {
  const char* symbol;
  void** slot;  // where its address goes
};

// The call `symbol` into `slot`, which must have the symbol's type:
// libraryCall<decltype(&snd_pcm_open)>("snd_pcm_open", calls.pcmOpen).
template <typename Function>
LibraryCall libraryCall(const char* symbol, Function& slot) {
  return LibraryCall{symbol, reinterpret_cast<void**>(&slot)};
}

// Loads the installed library `soname` (as the dynamic loader finds it) and
// fills every slot. Null when it is missing or lacks any of the calls: the
// slots are then all null, and the library is let go. A library loaded
// here stays for the life of the process, as the process-wide state of most
// (their threads, their logs, the libraries they load) asks.
void* loadSystemLibrary(const char* soname, std::initializer_list<LibraryCall> calls);

// The address of `symbol` in the program's own module `fileName` (a part of
// the program built as a library of its own), loaded from the program's own
// folder and nowhere else, and kept; null, with why in *error, when the
// module is missing, does not load or lacks the symbol.
void* programModuleSymbol(const char* fileName, const char* symbol, std::string* error);
