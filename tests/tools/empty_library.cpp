// A stand-in for a system library (libpulse.so.0, libdbus-1.so.3, ...) with
// none of its entry points, for the tests of a system where that library is
// not what it should be: put first on the library path, it is what the
// program loads, and it finds nothing in it.
extern "C" int kwompNotTheLibrary() { return 0; }
