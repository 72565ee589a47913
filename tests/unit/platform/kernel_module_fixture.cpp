// A small shared object that the module tests install into a machine and load.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int QvTestAnswer() { return 42; }

// Uses a C library function, so that GetProcAddress can be shown not to answer it.
extern "C" __attribute__((visibility("default"))) void* QvTestAllocate(unsigned n) { return std::malloc(n); }
