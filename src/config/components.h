// The driver's component files: where they are, whether the driver lists one, and the resource
// component that holds the localized strings.
#pragma once

#include "config/common.h"
#include "platform/win/types.h"

namespace qv::config {

// The INI keys that name the components, with their built-in names.
inline constexpr const char16_t* kResourceComponentKey = u"Component_R_B";
inline constexpr const char16_t* kResourceComponentDefault = u"QVCST130.DLL";
inline constexpr const char16_t* kSecondResourceComponentKey = u"Component_R_A";
inline constexpr const char16_t* kSecondResourceComponentDefault = u"QVCUR130.DLL";
inline constexpr const char16_t* kHelpComponentKey = u"Component_R_D";
inline constexpr const char16_t* kHelpComponentDefault = u"QVCST130.DLL";
inline constexpr const char16_t* kPrintProcessorKey = u"Component_F_B";
inline constexpr const char16_t* kPrintProcessorDefault = u"QVCPP130.DLL";
inline constexpr const char16_t* kCommentComponentKey = u"Component_F_C";
inline constexpr const char16_t* kCommentComponentDefault = u"QVCSR130.DLL";
inline constexpr const char16_t* kDuplexDialogKey = u"Component_F_E";
inline constexpr const char16_t* kDuplexDialogDefault = u"QVCEV130.DLL";

// *path: a new text (FreeBlock) with the full path of the driver's dependent file whose name
// matches fileName; with no fileName, the folder (no trailing backslash) of the first dependent
// file whose name contains ".dll" (in any case). False when there is none.
bool GetComponentPath(HANDLE printer, WCHAR** path, const WCHAR* fileName);
// Whether a dependent file of the printer's driver contains name (both upper-cased; name is
// upper-cased in place).
bool IsDriverDependentFile(HANDLE printer, WCHAR* name);
// Loads the resource component (for its resources only) into object unless it holds one.
void LoadResourceComponent(CQVCommon& object, HANDLE printer);

}  // namespace qv::config
