// Temporary files named after the process that made them, so that what a killed run left
// behind can be told from what a running one is using: "<prefix><pid>-<random>" in a folder.
// A run that ends in any way but SIGKILL (or a forced stop) removes its own; the next run sweeps
// the rest.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::host {

// The folder for temporary files: $TMPDIR, else /tmp.
std::filesystem::path TemporaryFolder();

// The start of a temporary's name made by this process: "<prefix><pid>-".
std::string TemporaryPrefix(std::string_view prefix);

// Whether no process of that id runs (one of another user counts as running).
bool ProcessIsGone(pid_t pid);

// Removes the entries of folder (files, or folders with what is in them) named
// "<prefix><pid>-..." whose process is gone and that belong to this user; answers how many.
int SweepTemporaries(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace qv::host
