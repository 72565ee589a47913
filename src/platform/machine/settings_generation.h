// A process-wide count of machine settings written by this process (internal to the platform
// layer). A value read from a setting may be kept while the count is unchanged: another
// process's writes are seen only after this one writes a setting or binds another machine, as a
// Windows process keeps facts such as its ANSI code page for its whole life.
#pragma once

#include <cstdint>

namespace qv::machine {

std::uint64_t SettingsGeneration();

}  // namespace qv::machine
