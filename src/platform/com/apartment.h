// Inside the COM functions: the calling thread's apartment.
#pragma once

namespace qv::com {

// Whether the calling thread has called CoInitialize(Ex) more often than CoUninitialize.
bool ThreadHasApartment();

}  // namespace qv::com
