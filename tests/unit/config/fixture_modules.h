// The component modules built for these tests, installed into a test's machine.
#pragma once

#include <string_view>

#include "platform/machine/machine.h"

namespace qv::testing {

inline constexpr std::u16string_view kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// Copies a module built by the tests (its host path) to a Windows path of the machine.
void InstallModule(qv::machine::Machine& machine, const char* builtPath, std::u16string_view windowsPath);
// The bytes of a test fixture file (tests/fixtures/config/<name>).
std::string FixtureText(std::string_view name);

}  // namespace qv::testing
