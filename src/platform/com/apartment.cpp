// Per-thread apartments and the process's one security call.
#include <atomic>

#include "platform/com/apartment.h"
#include "platform/com/com.h"

namespace {

enum class Model { None, SingleThreaded, MultiThreaded };

// The model is None exactly while the count is 0: the first CoInitializeEx sets both, and the last
// CoUninitialize resets both.
struct Apartment {
  Model model = Model::None;
  ULONG count = 0;
};
thread_local Apartment t_apartment;

std::atomic<bool> g_securityInitialized{false};

}  // namespace

namespace qv::com {
bool ThreadHasApartment() { return t_apartment.count > 0; }
void ResetProcessSecurity() { g_securityInitialized = false; }
}  // namespace qv::com

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved) return E_INVALIDARG;
  Model wanted = (dwCoInit & COINIT_APARTMENTTHREADED) ? Model::SingleThreaded : Model::MultiThreaded;
  Apartment& a = t_apartment;
  if (a.count == 0) {
    a.model = wanted;
    a.count = 1;
    return S_OK;
  }
  if (a.model != wanted) return RPC_E_CHANGED_MODE;
  // S_FALSE still counts, so two successful calls need two CoUninitialize calls: the count goes 1,
  // 2, 1, 0, and only at 0 can the thread choose another model.
  ++a.count;
  return S_FALSE;
}

void CoUninitialize() {
  Apartment& a = t_apartment;
  if (a.count == 0) return;
  if (--a.count == 0) a.model = Model::None;
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD, void*,
                             DWORD, void*) {
  if (!qv::com::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
  bool expected = false;
  // The exchange is one atomic step, so of several threads calling at once exactly one gets S_OK.
  // The apartment test comes first, so a refused call does not use up that one success.
  return g_securityInitialized.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}
