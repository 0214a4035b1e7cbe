// A stand-in for libpulse.so.0 with none of its entry points, for the sound
// test of a system without the sound server's library: put first on the
// library path, it is what the program loads, and finds nothing in it.
extern "C" int kwompNotLibpulse() { return 0; }
