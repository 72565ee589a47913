// Localized strings of the resource component in the user's interface language, and the
// two-letter code of a language.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

inline constexpr std::size_t kUiStringUnits = 256;

// out (kUiStringUnits) receives at most 255 units of the string, terminated; the answer is the
// string's full length, 0 when there is none (the caller then uses its built-in text). The
// language is the user's interface language, asked once per process; when the module has no
// string table in it, the first of the module's languages with the same primary language takes
// its place, else U.S. English, for the rest of the process.
int LoadUiString(HMODULE module, UINT id, WCHAR* out);
// Forgets the kept language, as a new process would; for tests.
void ForgetUiLanguage();

// out (4 units): "DE" for German, "HT"/"HC" for traditional/simplified Chinese, ..., "EN" for
// any language not in the table.
void GetLanguageCode(LANGID language, WCHAR* out);

}  // namespace qv::config
