// A system library that is loaded on its first use instead of at start-up.
//
// Libraries that only some jobs need (libcrypto for a hash, libdw for a symbol, the font
// libraries for a text document, libjpeg for a JPEG) are not linked into the programs: each
// one loads on the first call that needs it, so a job that does not need it does not pay for
// mapping and relocating it. The headers are still those of the library, and every function is
// taken with its declared type.
//
// Loading happens once per process and is safe from several threads. When the library cannot
// be loaded, every use fails the same way, and the reason (the library's name and the loader's
// message) is written once to standard error and kept for the caller's own message.
//
// Objects are meant to live at namespace scope, declared constinit.
#pragma once

#include <mutex>
#include <string>

#include "platform/win/types.h"

namespace qv::kernel {

class QV_PLATFORM_API SystemLibrary {
 public:
  // soname: the name the library is loaded by ("libcrypto.so.3"); purpose: what it is needed
  // for, for the message ("hashes"); package: the Debian package that holds it ("libssl3").
  constexpr SystemLibrary(const char* soname, const char* purpose, const char* package)
      : soname_(soname), purpose_(purpose), package_(package) {}
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // Loads the library (the first time); false when it cannot be loaded.
  bool Load();
  // The address of a symbol of the library, loading it first; null when the library cannot be
  // loaded or lacks the symbol (then Error() says which).
  void* Symbol(const char* name);
  // Why the library or a symbol could not be had: "libcrypto.so.3 is needed for hashes and
  // cannot be loaded (...); install libssl3". Empty while nothing failed.
  std::string Error() const;

 private:
  void Fail(std::string reason);

  const char* soname_;
  const char* purpose_;
  const char* package_;
  std::once_flag once_;
  void* handle_ = nullptr;
  mutable std::mutex mutex_;
  // A fixed buffer rather than a std::string, so that an object at namespace scope is
  // initialised before any code runs (constinit) and may be used from static initialisers.
  char error_[512] = {};
  bool reported_ = false;
};

// A function of a library, with the type of its declaration:
//   auto* init = Function<decltype(FcInit)>(g_fontconfig, "FcInit");
template <class F>
F* Function(SystemLibrary& library, const char* name) {
  return reinterpret_cast<F*>(library.Symbol(name));
}

}  // namespace qv::kernel
