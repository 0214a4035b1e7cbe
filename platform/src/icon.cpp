#include "icon.h"

// Placeholder until the icon decoder lands.
std::vector<unsigned long> netWmIconData(HICON) { return {}; }
