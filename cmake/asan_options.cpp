// Built into every executable of a build with AddressSanitizer: the runtime's default options,
// and after them those that the executable names itself in qv_asan_options().
//
// intercept_tls_get_addr=0: the leak checker of GCC 12's runtime finds the thread-local block
// of a module loaded with dlopen by guessing where glibc put it: a block that starts 16 bytes
// into a page is taken to have glibc 2.19's header before it. Our modules' blocks come from the
// sanitizer's own allocator, which puts many of them there, so the guess reads the neighbouring
// chunk and the leak check at exit crashes ("Tracer caught signal 11"). Without the
// interception those blocks are still reached as heap chunks through the thread's vector of
// blocks, so no leak goes unseen.
#include <cstddef>

extern "C" const char* qv_asan_options() __attribute__((weak));

// Called while the runtime starts, before shadow memory exists: nothing in it is instrumented,
// and it makes no library call. The runtime may ask twice.
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char* __asan_default_options() {
  static char options[256] = "intercept_tls_get_addr=0";
  static bool filled = false;
  if (filled) return options;
  filled = true;
  std::size_t at = sizeof "intercept_tls_get_addr=0" - 1;
  const char* own = qv_asan_options ? qv_asan_options() : "";
  if (*own != '\0') options[at++] = ':';
  while (*own != '\0' && at + 1 < sizeof options) options[at++] = *own++;
  options[at] = '\0';
  return options;
}

// The leak checker's suppressions. Debian 12's fontconfig (2.14.1) loses 288 bytes of its own
// while it first substitutes a pattern (FcConfigSubstitute, seen in a program of five
// fontconfig calls that frees everything it gets); the text layout's font lookup calls it.
// PAPPL 1.3's sub-commands (the printer application's "modify", "add"...) lose the options they
// parse (cupsAddOption) on their way out, and its server what it keeps for the process's life.
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpappl.so\nleak:cupsAddOption\n";
}
