// The values of a job stream that differ from run to run, masked so that two runs of one job
// compare equal byte for byte: the submission time (JobAcct4, TIMESTAMP, DMINFO and the date of
// the comment line), the current time of the hexadecimal TIMESTAMP and the job's UUID
// (JobAcct5). Each rule replaces one value of the exact form the job header writes, in its own
// PJL line, with a placeholder naming it; everything else (names of the emulated machine and
// user, versions, the PostScript) stays as printed. A value whose form changes is not masked,
// so the comparison shows it.
#pragma once

#include <string>

namespace qv::testing {

std::string MaskRunDependentValues(const std::string& job);

}  // namespace qv::testing
