// The driver files a job runs on, put into a machine from the build: the plug-in module, the
// replacement core driver's identity module (the driver's main file, whose version the job
// header reports) and the manual-duplex dialog component.
#pragma once

#include <filesystem>

#include "platform/machine/machine.h"

namespace qv::host {

// Installs each built file into the machine when the machine has none there, or (module and
// identity) one of another size or older than the build. A machine installed without a build
// keeps what it has. `folder` holds the files when they are installed elsewhere than the build
// (the installed CUPS filter's LIBDIR/qv); empty means the build's own files. The copies that
// an install of a process that is gone left half written beside them are removed first.
void InstallDriverFiles(qv::machine::Machine& machine, const std::filesystem::path& folder = {});

}  // namespace qv::host
