// A module without a resource section: it has no version information and no strings.
extern "C" __attribute__((visibility("default"))) int QvPlainModuleMarker() { return 1; }
