// The preview application's arguments: nine options, each name followed by a blank and its
// value, separated by single blanks:
//   -printername "<printer>" -papersize "<form>" -width <n> -length <n> -orientation <n>
//   -copies <n> -collation <n> -appname "<application>" -docname "<document>"
// Texts are quoted by the platform's command-line rules, so that each reaches the application as
// exactly one argument whatever it holds (quotes, backslashes, blanks, option-like words); the
// numbers are decimal.
#pragma once

#include <string>
#include <string_view>

#include "platform/ddk/devmode.h"

namespace qv::preview {

// Appends the text enclosed in quotation marks: a quotation mark inside becomes \" and the
// backslashes right before a quotation mark (or before the closing one) are doubled, so that the
// platform's split gives back exactly the text as one argument.
void AppendQuotedArgument(std::u16string& line, std::u16string_view text);

// The arguments for one job: the printer name, the public device mode's form name, paper width
// and length, orientation, copies and collation, the printing application's file name and the
// document name.
std::u16string PreviewArguments(std::u16string_view printerName, const DEVMODEW& devmode,
                                std::u16string_view applicationName, std::u16string_view documentName);

}  // namespace qv::preview
