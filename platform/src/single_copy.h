// One running copy of a program, even for copies started at the same moment.
//
// A window search alone cannot tell two copies apart that both look before
// either has a window. So the display server keeps a claim, named by the
// class and title of the main window the program looks for, and decides
// once which process holds it; the holder keeps it until it ends.
#pragma once

#include <string>

// True when this process holds the claim for this class and title (it
// already did, or the claim was free and is now this process's); false while
// another live process holds it, or when there is no display to ask.
bool claimFirstCopy(const std::wstring& className, const std::wstring& title);
