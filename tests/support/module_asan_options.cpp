// For test programs that load the plug-in module: the module frees, with its own operators,
// strings that the platform library made with the global operator new and returned by value;
// under AddressSanitizer that pairing is reported as a mismatch although both sides use one
// heap. Every other check stays on. Compiled into each such program (not into a library, where
// nothing would pull it in).
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0"; }
