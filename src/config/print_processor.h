// The printer's print processor: the maker's own, the system's, or another.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

inline constexpr int kMakerPrintProcessor = 1;
inline constexpr int kSystemPrintProcessor = 2;  // WINPRINT.DLL
inline constexpr int kOtherPrintProcessor = 3;

// processor (256 units, ".dll" appended by the caller) compared without regard to case with the
// maker's processor ("Component_F_B" of the driver's INI file, default QVCPP130.DLL; none when
// the INI file cannot be found) and WINPRINT.DLL. A name containing the maker's prefix "QV" is
// the maker's too: it is then replaced by the maker's name (upper case).
int ClassifyPrintProcessor(HANDLE printer, WCHAR* processor);

// The number of data types the print processor reports (EnumPrintProcessorDatatypesW, level 1);
// 0 for an empty name or when it cannot be asked.
DWORD CountPrintProcessorDatatypes(const WCHAR* serverName, const WCHAR* processor);

}  // namespace qv::config
