// The driver files a job runs on, put into a machine from the build: the plug-in module and the
// replacement core driver's identity module (the driver's main file, whose version the job
// header reports).
#pragma once

#include "platform/machine/machine.h"

namespace qv::host {

// Installs each built file into the machine's driver folder when the machine has none there, or
// one of another size, or one older than the build. A machine installed without a build keeps
// what it has.
void InstallDriverFiles(qv::machine::Machine& machine);

}  // namespace qv::host
