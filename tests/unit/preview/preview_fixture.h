// What the preview tests share: installing a fixture file of the build into the test machine,
// reading files the preview fixture publishes, and the logger the sessions write to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"

namespace qv::preview::testing {

// Copies a host file into the machine; executable files keep their execute permission.
void InstallFixture(qv::machine::Machine& machine, const std::filesystem::path& hostFile,
                    std::u16string_view windowsPath, bool executable = false);

// The file's content once it exists, waiting up to five seconds for it; nullopt otherwise.
std::optional<std::string> AwaitFile(const std::filesystem::path& path);

}  // namespace qv::preview::testing
