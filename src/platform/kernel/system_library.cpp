#include "platform/kernel/system_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace qv::kernel {

bool SystemLibrary::Load() {
  std::call_once(once_, [this] {
    // RTLD_LOCAL: the library's symbols are reached only through Symbol, and never take the
    // place of another library's.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* reason = dlerror();
      Fail(reason ? reason : "not found");
    }
  });
  return handle_ != nullptr;
}

void* SystemLibrary::Symbol(const char* name) {
  if (!Load()) return nullptr;
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) Fail(std::string("it has no ") + name);
  return address;
}

std::string SystemLibrary::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void SystemLibrary::Fail(std::string reason) {
  std::lock_guard lock(mutex_);
  std::snprintf(error_, sizeof error_, "%s is needed for %s and cannot be used (%s); install %s", soname_, purpose_,
                reason.c_str(), package_);
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "%s\n", error_);
}

}  // namespace qv::kernel
