// The document CUPS hands the filter, copied into a file the host can read twice. CUPS's own
// PostScript filters wrap the document in the PPD's job control language (a UEL and "@PJL"
// lines before "%!PS", a UEL and "@PJL EOJ" after "%%EOF"); the plug-in writes the job's PJL
// itself, so that wrapper is dropped here and only the PostScript is kept.
#pragma once

#include <cstdint>

namespace qv::server {

// Copies everything read from in to out in blocks, without the leading and trailing
// job-control wrapper; answers the bytes kept. Throws std::runtime_error when reading or writing
// fails.
std::uint64_t CopyDocument(int in, int out);

}  // namespace qv::server
